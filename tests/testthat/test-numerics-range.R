# The numerics over the whole range of their arguments, against mpmath tables
# (data-raw/bessel_range_ref.py, data-raw/amos_roots_ref.py) and closed forms.

read_ref <- function(name) {
  utils::read.csv(test_path(name), comment.char = "#", colClasses = "numeric")
}

test_that("bessel_ratio and its derivative hold for tiny, ordinary and huge d", {
  ref <- read_ref("bessel-range-ref.csv")
  a <- bessel_ratio(ref$kappa, ref$d)
  expect_lt(max(abs(a - ref$A) / ref$A), 1e-6)
  ok <- ref$Aprime != 0
  ap <- bessel_ratio_deriv(ref$kappa[ok], ref$d[ok])
  expect_lt(max(abs(ap - ref$Aprime[ok]) / abs(ref$Aprime[ok])), 1e-10)
  # The cases of the report: 1 / (d / kappa + kappa / 2) for small kappa, d.
  expect_equal(bessel_ratio(1e-10, d = 1e-100), 2e10, tolerance = 1e-12)
  expect_equal(bessel_ratio(1e-6, d = 1e-12), 1 / (1e-6 + 5e-7), tolerance = 1e-6)
  expect_equal(bessel_ratio(c(1e-10, 1e-3), d = 1e-300), c(2e10, 2e3),
               tolerance = 1e-6)
  expect_equal(bessel_ratio_deriv(1000, 2), 5.0025037578328756e-07,
               tolerance = 1e-12)
})

test_that("subnormal and tiny d, where halving d rounds or 1 / d overflows", {
  # 1 / A_d = d / kappa + A_{d+2}, and d + 2 rounds to 2; for kappa small
  # against 1, A_d = 1 / (d / kappa + kappa / 2) to O(kappa^2).
  d3 <- 3 * 2^-1074  # halved, 1.5 units round to 2
  cases <- data.frame(
    kappa = c(1e-300, 1, 1e-310, 1e3),
    d = c(d3, 5e-324, 5e-324, 1e-310),
    ref = c(1e-300 / d3, besselI(1, 0) / besselI(1, 1),
            1 / (5e-324 / 1e-310 + 5e-311),
            besselI(1e3, 0, TRUE) / besselI(1e3, 1, TRUE)))
  expect_equal(bessel_ratio(cases$kappa, cases$d), cases$ref, tolerance = 1e-6)
  # A'_d(0) = 1 / d, infinite where that overflows, never NaN.
  expect_identical(bessel_ratio_deriv(0, c(1e-101, 1e-300, 5e-324)),
                   c(1 / 1e-101, 1 / 1e-300, Inf))
  # A' = (1 - t) / (d (1 + t)^2) with t = kappa^2 / (2 d), through its zero.
  t <- c(0.5, 3, 10, 1e10)
  d <- c(1e-305, 1e-305, 1e-305, 1e-315)
  expect_equal(bessel_ratio_deriv(sqrt(2 * d * t), d),
               (1 - t) / (d * (1 + t)^2), tolerance = 1e-12)
  # t underflows to 0 here, but d / kappa^2 would overflow on the way.
  expect_equal(bessel_ratio_deriv(4.25e-308, 1.78e-161), 1 / 1.78e-161,
               tolerance = 1e-12)
  # (1 - t) / (d (1 + t)^2) is above the largest double, with t = 3e-9.
  expect_identical(bessel_ratio_deriv(1.3e-163, 2.6e-318), Inf)
})

test_that("the solver's and the fit's A' is the accurate one", {
  k <- c(0.5, 5, 50, 99, 101, 1e3, 1e6)
  a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
  ref <- read_ref("bessel-range-ref.csv")
  ref <- ref[ref$d == 2, ]
  expect_equal(vanomir:::bessel_a1_deriv(ref$kappa[ref$Aprime > 0]),
               ref$Aprime[ref$Aprime > 0], tolerance = 1e-10)
  expect_identical(vanomir:::bessel_a1_deriv(k), bessel_ratio_deriv(k))
  expect_lt(max(abs(bessel_ratio_deriv(k[1:3]) - (1 - a^2 - a / k)[1:3]) /
                  bessel_ratio_deriv(k[1:3])), 1e-10)
})

test_that("the bounds bracket the root up to rho = 1 - 2^-53", {
  ref <- read_ref("amos-roots-ref.csv")
  b <- kappa_bounds(ref$rho, ref$nu)
  expect_true(all(b[, "lower"] <= ref$kappa))
  expect_true(all(b[, "upper"] >= ref$kappa))
  # Small rho, where the lower bound meets the root to O(rho^4) and rounding
  # decides: the root of A_d(k) = k / d - k^3 / (d^2 (d + 2)) + O(k^5) is
  # d rho (1 + d rho^2 / (d + 2)) to O(rho^4) relative (d = 2 nu + 2); and
  # for a huge nu the bounds meet each other.
  g <- expand.grid(rho = 10^-seq(5, 12, by = 0.25), nu = c(0, 0.5, 1, 10, 1e3))
  d <- 2 * g$nu + 2
  root <- d * g$rho * (1 + d * g$rho^2 / (d + 2))
  b <- kappa_bounds(g$rho, g$nu)
  expect_true(all(b[, "lower"] <= root & b[, "upper"] >= root))
  b <- kappa_bounds(c(6.1017793086648453e-05, 0.3, 0.9), 1.1124534088478931e+212)
  expect_true(all(b[, "lower"] <= b[, "upper"]))
  # G inverse is homogeneous in (alpha, beta): 4 a / 3 at rho = 1/2, alpha =
  # beta = a, whose squares overflow or underflow.
  a <- c(1e-300, 1e-160, 1e160, 1e300)
  expect_equal(ginv(0.5, a, a), 4 * a / 3, tolerance = 1e-15)
})

test_that("the native solver returns the root at rho = 1 - 2^-53", {
  ref <- read_ref("amos-roots-ref.csv")
  top <- ref[ref$nu == 0 & ref$rho > 1 - 2^-40, ]
  k <- call_solve(top$rho, 100L)
  expect_true(all(is.finite(k)))
  expect_lt(max(abs(k - top$kappa) / top$kappa), 1e-3)
})

test_that("the log-density keeps its accuracy near the mode at large kappa", {
  # log f = -2 k sin^2(t/2) + log(k / (2 pi)) / 2 - log1p(1/(8k) + ...),
  # and -2 k sin^2(t/2) = -k t^2 / 2 (1 - t^2 / 12) to far below rounding.
  norm <- function(k) 0.5 * log(k / (2 * pi)) - log1p(1 / (8 * k) + 9 / (128 * k^2))
  t <- c(0, 1e-8, 3e-8)
  k <- 1e15
  want <- -k * t^2 / 2 + norm(k)
  expect_equal(dvm(t, 0, k, log = TRUE), want, tolerance = 1e-14)
  expect_equal(dvm(t, 0, k), exp(want), tolerance = 1e-13)
  theta <- c(0, log(k))
  expect_equal(vm_loglik(theta, t), sum(want), tolerance = 1e-14)
})

test_that("every finite kappa gives a finite log-density and log-likelihood", {
  top <- c(2.86e307, 3e307, .Machine$double.xmax)
  for (k in top) {
    lf <- dvm(c(0, 1e-200), 0, k, log = TRUE)
    expect_true(all(is.finite(lf)), info = format(k))
    expect_equal(lf[1], 0.5 * log(k / (2 * pi)), tolerance = 1e-15)
    expect_true(is.finite(vm_loglik(c(0, log(k)), c(0, 0))), info = format(k))
  }
})
