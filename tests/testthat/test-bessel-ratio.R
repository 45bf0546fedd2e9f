test_that("A_GCF matches the mpmath table for kappa up to 1e300", {
  ref <- ref_table()
  got <- mapply(call_A, ref$kappa, ref$d)
  expect_lt(max(abs(got - ref$A) / ref$A), 2e-6)
  # Beyond the continued fraction's range the expansion is good to the last
  # bits, and never above 1 where the exact ratio is below 1.
  far <- ref$kappa > 1e4
  expect_lt(max(abs(got[far] - ref$A[far]) / ref$A[far]), 3e-16)
  expect_true(all(got[ref$d >= 1] <= 1))
})

test_that("Aprime_GCF: direct without A, the identity with a supplied A", {
  ref <- ref_table()
  # Without A it is computed directly, far below the ratio's 1e-6: the
  # identity on A_GCF's own value would be off by about 2e-6 / (d - 1) in
  # relative terms at large kappa, and of the wrong sign from kappa ~ 1e3.
  got <- mapply(call_Aprime, ref$kappa, ref$d, NA_real_)
  terms <- 1 + ref$A^2 + abs(ref$d - 1) * ref$A / ref$kappa
  expect_true(all(abs(got - ref$Aprime) <=
                    1e-13 * abs(ref$Aprime) + 1e-3 * .Machine$double.eps * terms))
  # A supplied ratio goes through 1 - A^2 - (d - 1) A / kappa: with the
  # exact A that is the derivative up to the rounding of its terms.
  k <- ref$kappa > 1e-6
  with_a <- mapply(call_Aprime, ref$kappa[k], ref$d[k], ref$A[k])
  expect_true(all(abs(with_a - ref$Aprime[k]) <= 2 * .Machine$double.eps * terms[k]))
  expect_false(identical(with_a, got[k]))
})

test_that("A_GCF stays within tol of besselI and the closed forms", {
  for (d in c(0.5, 1, 2, 2.5, 3, 5, 10, 25, 100)) {
    # besselI of order d/2 underflows at tiny kappa for the larger d.
    kappa <- 10^seq(if (d > 10) -1 else -5, 3.99, by = 0.01)
    ref <- ref_ratio(kappa, d)
    expect_lt(max(abs(call_A(kappa, d) - ref) / ref), 2e-6)
  }
  k <- c(0.01, 0.5, 1, 7, 30, 800)
  expect_lt(max(abs(call_A(k, 1) - tanh(k)) / tanh(k)), 1e-6)
  expect_lt(max(abs(call_A(k, 3) - (1 / tanh(k) - 1 / k)) /
                  (1 / tanh(k) - 1 / k)), 1e-6)
  # The sum stops within tol, not at the ratio.
  r10 <- besselI(10, 1) / besselI(10, 0)
  expect_gt(abs(call_A(10, 2) - r10), 1e-9)
})

test_that("A_GCF is bounded for huge and infinite kappa", {
  k <- c(1e20, 1e100, 1e300)
  expect_lt(max(abs(call_A(k, 2) - (1 - 1 / (2 * k)))), 1e-12)
  expect_identical(call_A(rep(Inf, 4), c(0.5, 1, 2, 100)), rep(1, 4))
  # No overshoot above 1 where 1 - A is below tol.
  expect_true(all(call_A(10^seq(4, 8, by = 0.25), 1) <= 1))
  expect_true(all(call_A(10^seq(4, 8, by = 0.25), 2) < 1))
})

test_that("A_GCF at or below the threshold uses the power series", {
  series <- function(k, d) {
    k / d - k^3 / (d^2 * (d + 2)) + 2 * k^5 / (d^3 * (d + 2) * (d + 4))
  }
  expect_identical(call_A(rep(0, 5), c(0.5, 1, 2, 3, 100)), rep(0, 5))
  expect_equal(call_A(1e-6, 2), 1e-6 / 2 - 1e-18 / 16 + 1e-30 / 96, tolerance = 1e-15)
  # Negative kappa takes the series whatever its size: not -A(5).
  expect_equal(call_A(-5, 2), series(-5, 2), tolerance = 1e-14)
  expect_equal(call_A(-5, 2), -27.2, tolerance = 0.01)
  # Just above the threshold the continued fraction is within tol of the ratio.
  expect_equal(call_A(2e-6, 2), 1e-6, tolerance = 1e-6)
})

test_that("A_GCF edge values: NaN, d outside its domain, d beside 2", {
  expect_true(all(is.nan(call_A(c(NaN, 1), c(2, NaN)))))
  expect_true(is.na(call_A(NA_real_, 2)))
  expect_identical(call_A(1, 0), Inf)
  a <- call_A(c(1, 10), 2)
  b <- call_A(c(1, 10), 2 + 1e-7)
  expect_lt(max(abs(b - a)), 1e-6)
  expect_true(all(b != a))
  # d = -3 at kappa = 1: a running sum that stays negative never ends.
  expect_true(is.nan(call_A(1, -3)))
})

test_that("A_GCF recycles a d of length 1 and reads d element by element", {
  k <- c(0.5, 2, 40)
  expect_identical(call_A(k, 3), c(call_A(0.5, 3), call_A(2, 3), call_A(40, 3)))
  expect_identical(call_A(k, c(1, 2, 3)),
                   c(call_A(0.5, 1), call_A(2, 2), call_A(40, 3)))
  expect_identical(call_A(k, c(1, 2, 3, NaN)), call_A(k, c(1, 2, 3)))
})

test_that("Aprime_GCF: series, supplied A, recycling", {
  expect_identical(call_Aprime(c(0, 0), c(2, 3), NA_real_), c(0.5, 1 / 3))
  # kappa equal to tol takes the series and ignores A.
  expect_identical(call_Aprime(1e-6, 2, 123), call_Aprime(1e-6, 2, NA_real_))
  # Without A, the derivative itself: 1 - A^2 - A at kappa = 1 from besselI.
  a1 <- besselI(1, 1) / besselI(1, 0)
  expect_equal(call_Aprime(1, 2, NA_real_), 1 - a1^2 - a1, tolerance = 1e-13)
  expect_identical(call_Aprime(1, 2, 0.5), 0.25)
  expect_identical(call_Aprime(1, 2, Inf), -Inf)
  expect_identical(call_Aprime(-1, 2, 7), 0.5 - 0.1875 + 0.05208333)
  s <- 1
  general <- 1 / 2 - 3 * s / 16 + 10 * s^2 / 192
  expect_equal(general - call_Aprime(-1, 2, 7), 3.33e-9, tolerance = 0.01)
  # The true derivative, for moderate kappa, from besselI.
  # (absolute: A is good to tol, and A' is small where kappa is large)
  k <- c(0.3, 1, 4, 20, 150)
  ref <- 1 - ref_ratio(k, 2)^2 - ref_ratio(k, 2) / k
  expect_lt(max(abs(call_Aprime(k, 2, NA_real_) - ref)), 1e-5)
  # kappa = +Inf: the limit 0 with a NaN A, 1 - A^2 with a finite one.
  expect_identical(call_Aprime(rep(Inf, 3), c(1, 2, 10), NA_real_), c(0, 0, 0))
  expect_identical(call_Aprime(Inf, 2, 0.5), 0.75)
  # d and A are recycled each on its own.
  k <- c(0.5, 2, 40)
  expect_identical(call_Aprime(k, 2, c(NA, 0.9, NA)),
                   c(call_Aprime(0.5, 2, NA_real_), call_Aprime(2, 2, 0.9),
                     call_Aprime(40, 2, NA_real_)))
  expect_identical(call_Aprime(k, c(2, 3, 4), 0.5),
                   c(call_Aprime(0.5, 2, 0.5), call_Aprime(2, 3, 0.5),
                     call_Aprime(40, 4, 0.5)))
})

test_that("A_GCF over a vector equals its elements taken one at a time", {
  set.seed(42)
  k <- c(runif(200, 0, 100), 10^runif(50, -8, 300), 0, 1e-6, NaN, -2, Inf)
  d <- sample(c(0.5, 1, 2, 3, 25, 100), length(k), replace = TRUE)
  one <- vapply(seq_along(k), function(i) call_A(k[i], d[i]), numeric(1))
  expect_identical(call_A(k, d), one)
  expect_identical(call_A(k, 2), vapply(k, call_A, numeric(1), d = 2))
})
