G <- function(t, alpha, beta) t / (alpha + sqrt(t^2 + beta^2))

test_that("Ginv inverts G", {
  rho <- c(0.01, 0.2, 0.5, 0.8, 0.99, 0.9999)
  for (ab in list(c(0, 2), c(0.5, 1.5), c(0.5, sqrt(0.75)), c(3, 4.5))) {
    t <- call_Ginv(rho, rep(ab[1], 6), rep(ab[2], 6))
    expect_equal(G(t, ab[1], ab[2]), rho, tolerance = 1e-13)
  }
  expect_identical(call_Ginv(c(0, -0), c(0.5, 0.5), c(1.5, 1.5)), c(0, -0))
  expect_identical(call_Ginv(c(1, -1), c(0.5, 0.5), c(1.5, 1.5)), c(Inf, -Inf))
  expect_true(is.nan(call_Ginv(2, 0, 1)))
  # beta enters only through its square.
  expect_identical(call_Ginv(0.3, 1, -2), call_Ginv(0.3, 1, 2))
})

test_that("the bounds bracket the inverse ratio", {
  for (nu in c(0, 0.5, 2)) {
    # (the reference inverse reaches kappa up to 1e5)
    rho <- c(seq(0.001, 0.999, by = 0.001), 1 - 10^-(4:if (nu == 0) 5 else 4))
    kappa <- ref_inverse(rho, nu)
    lo <- call_lower(rho, rep(nu, length(rho)))
    hi <- call_upper(rho, rep(nu, length(rho)))
    expect_true(all(lo <= kappa * (1 + 1e-12)))
    expect_true(all(kappa <= hi * (1 + 1e-12)))
  }
})

test_that("bounds at nu = 0: known values and edges", {
  expect_equal(call_lower(0.5, 0), 2 * 0.5 / sqrt(1 - 0.25), tolerance = 1e-15)
  expect_equal(call_upper(0.5, 0), 1.22, tolerance = 0.005)
  expect_equal(call_lower(0.9, 0), 5.15, tolerance = 0.002)
  expect_equal(call_upper(0.9, 0), 6.13, tolerance = 0.002)
  # Exact zero takes the fixed beta0^2, the smallest positive nu the generic one.
  d <- call_lower(0.9, 5e-324) - call_lower(0.9, 0)
  expect_gt(d, 0)
  expect_lt(d / call_lower(0.9, 0), 1e-8)
  expect_identical(call_lower(c(0, -0), c(0, 0)), c(0, -0))
  expect_identical(call_upper(c(0, -0), c(0, 0)), c(0, -0))
  expect_identical(call_lower(1, 0), Inf)
  expect_identical(call_upper(1, 0), Inf)
  # Odd in rho: the rule keeps the candidate nearer zero, above the upper one.
  expect_equal(call_lower(-0.5, 0), -0.86, tolerance = 0.01)
  expect_equal(call_upper(-0.5, 0), -1.22, tolerance = 0.005)
  expect_true(all(is.nan(c(call_lower(NaN, 0), call_upper(NaN, 0),
                            call_lower(0.5, NaN), call_upper(2, 0)))))
})
