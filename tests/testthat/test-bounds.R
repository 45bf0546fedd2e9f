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
  # The inverse from mpmath (data-raw/bounds_bracket_ref.py), on this grid.
  ref <- utils::read.csv(test_path("inverse-ratio-ref.csv"), comment.char = "#")
  for (nu in c(0, 0.5, 2)) {
    rho <- c(seq(0.001, 0.999, by = 0.001), 1 - 10^-(4:if (nu == 0) 5 else 4))
    at <- ref[ref$nu == nu, ]
    expect_identical(at$rho, rho)
    kappa <- at$kappa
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

test_that("the bounds hold the root itself, not its rounding, up to rho = 1 - 2^-53", {
  # Near rho = 1 the lower bound meets the root to below an ulp of kappa, so
  # it is compared with the root as kappa_hi + kappa_lo (amos-roots-ref.csv).
  # For doubles b and h within a factor 2 of each other b - h is exact, so
  # b <= h + l holds exactly when b - h <= l; further apart, b - h is far
  # larger than l and its sign decides alike.
  ref <- utils::read.csv(test_path("amos-roots-ref.csv"), comment.char = "#")
  # The decimal rho that other tests read is the same double.
  expect_identical(ref$rho, ref$rho_hex)
  lo <- call_lower(ref$rho_hex, ref$nu)
  hi <- call_upper(ref$rho_hex, ref$nu)
  at <- paste0("nu = ", ref$nu, ", rho = ", ref$rho_hex)
  below <- lo - ref$kappa_hi <= ref$kappa_lo
  above <- hi - ref$kappa_hi >= ref$kappa_lo
  expect(all(below), paste("lower bound above the root at",
                           paste(at[!below], collapse = "; ")))
  expect(all(above), paste("upper bound below the root at",
                           paste(at[!above], collapse = "; ")))
})
