vm_closed_form_log <- function(x, mu, kappa) {
  kappa * (cos(x - mu) - 1) - log(2 * pi * besselI(kappa, 0, TRUE))
}

test_that("dvm is the exactly normalised density", {
  x <- seq(-7, 7, length.out = 57)
  for (mu in c(-3, -0.5, 0, 1, 3.1, 8)) {
    for (kappa in c(0, 1e-8, 0.3, 1, 5, 80, 700)) {
      ref <- vm_closed_form_log(x, mu, kappa)
      # mu = 8 is meant in radians: units say so.
      expect_equal(dvm(x, mu, kappa, log = TRUE, units = "radians"), ref,
                   tolerance = 1e-13)
      expect_equal(dvm(x, mu, kappa, units = "radians"), exp(ref),
                   tolerance = 1e-13)
    }
  }
  expect_equal(dvm(c(-1, 0, 2), kappa = 0), rep(1 / (2 * pi), 3),
               tolerance = 1e-15)
  expect_equal(integrate(dvm, -pi, pi, mu = 2, kappa = 3)$value, 1,
               tolerance = 1e-10)
})

test_that("dvm beyond the range of R's Bessel function", {
  # log(I0(k) exp(-k)) from mpmath at 50 digits.
  log_i0e <- c(`1e5` = -6.675400015683536886720126,
               `1e6` = -7.8266936871867472937692,
               `1e9` = -11.28057145155287831979879)
  kappa <- c(1e5, 1e6, 1e9)
  for (i in seq_along(kappa)) {
    d <- 3 / sqrt(kappa[i])
    # The difference of the two doubles is exact (they are within a factor
    # of 2); cos(dd) - 1 by its Taylor series, whose omitted terms are below
    # 1e-20 relative here: cos() itself would leave an absolute error of
    # about eps, 2e-8 of cos(dd) - 1 at kappa = 1e9.
    dd <- (0.4 + d) - 0.4
    cos_m1 <- -dd^2 / 2 * (1 - dd^2 / 12 * (1 - dd^2 / 30 * (1 - dd^2 / 56)))
    ref <- kappa[i] * cos_m1 - log(2 * pi) - log_i0e[[i]]
    expect_equal(dvm(c(0.4, 0.4 + d), 0.4, kappa[i], log = TRUE),
                 c(-log(2 * pi) - log_i0e[[i]], ref), tolerance = 1e-13)
  }
})

test_that("dvm at the mode for kappa past half the largest double", {
  # At the mode log f = -log(2 pi) - log(I0(k) e^-k), and for k this large
  # log(I0(k) e^-k) = -log(2 pi k) / 2 to far below an ulp. -2 kappa alone
  # overflows here, so the exponent must be formed as (-2 sin^2) kappa.
  for (k in c(1e308, .Machine$double.xmax)) {
    mode <- 0.5 * log(k / (2 * pi))
    # One mu and kappa (the single-parameter kernel) and recycled ones.
    expect_equal(dvm(0.5, 0.5, k, log = TRUE), mode, tolerance = 1e-14)
    expect_equal(dvm(c(0, 0.5), c(0, 0.5), k, log = TRUE), c(mode, mode),
                 tolerance = 1e-14)
    expect_equal(dvm(c(0, 0.5), c(0, 0.5), k), exp(c(mode, mode)),
                 tolerance = 1e-13)
  }
  # Just off the mode, the exponent -k d^2 / 2 is -5e-13 at d = 1e-160.
  expect_equal(dvm(c(1e-160, 0), c(0, 0), 1e308, log = TRUE),
               0.5 * log(1e308 / (2 * pi)) - c(5e-13, 0), tolerance = 1e-14)
})

# mpmath at 60 digits (data-raw/dvm_ref.py): kappa from 1e-300 to 1.7e308,
# at the mode, near it and away from it.
dvm_ref <- read.csv(test_path("dvm-ref.csv"), comment.char = "#")

test_that("dvm matches the high-precision table for every concentration", {
  # The log-density to 1e-15 relative (absolute below 1); the same bound
  # for the density's relative error, which is the log's absolute error
  # (an error of kappa's rounding through exp(log(kappa)) is 2e-14 at
  # kappa = 1e300, and 6e-15 in the density at x = 2, kappa = 25).
  for (i in seq_len(nrow(dvm_ref))) {
    r <- dvm_ref[i, ]
    label <- sprintf("x = %g, mu = %g, kappa = %g", r$x, r$mu, r$kappa)
    l <- dvm(r$x, r$mu, r$kappa, log = TRUE)
    l2 <- dvm(r$x, r$mu, c(r$kappa, 1), log = TRUE)[1]
    if (is.infinite(r$log_density)) {
      # Beyond the largest double (-2.4e308 at x = 2, kappa = 1.7e308).
      expect_identical(c(l, l2), rep(-Inf, 2), label = label)
      next
    }
    bound <- 1e-15 * max(1, abs(r$log_density))
    expect_lte(abs(l - r$log_density), bound, label = label)
    d <- exp(r$log_density)
    if (d > 0 && is.finite(d)) {
      expect_lte(abs(dvm(r$x, r$mu, r$kappa) / d - 1), bound, label = label)
    }
    # The recycled path, given two concentrations, to the same bound.
    expect_lte(abs(l2 - r$log_density), bound, label = paste(label, "recycled"))
  }
  # Two rows that other implementations' tests hold to 1e-15 in the density
  # itself, which exp(log(kappa)) misses by 1.5e-15 and 6.4e-15, and an ulp
  # of the log-density by 7.1e-15 at x = 2 (the constant added in two steps).
  for (r in list(c(0.1, 800), c(2, 25))) {
    ref <- dvm_ref$log_density[dvm_ref$x == r[1] & dvm_ref$mu == 0 &
                                 dvm_ref$kappa == r[2]][1]
    label <- sprintf("density at x = %g, kappa = %g", r[1], r[2])
    expect_lte(abs(dvm(r[1], 0, r[2]) / exp(ref) - 1), 1e-15, label = label)
    expect_lte(abs(dvm(r[1], 0, c(r[2], 1))[1] / exp(ref) - 1), 1e-15,
               label = paste(label, "recycled"))
  }
})

test_that("dvm matches circular::dvonmises", {
  skip_if_not_installed("circular")
  x <- seq(-pi, pi, length.out = 31)
  for (kappa in c(0.5, 2, 30)) {
    ref <- suppressWarnings(
      circular::dvonmises(circular::circular(x), circular::circular(1), kappa))
    expect_equal(dvm(x, 1, kappa), as.numeric(ref), tolerance = 1e-13)
  }
})

test_that("dvm keeps attributes and missing values like dnorm", {
  x <- c(a = 0, b = NA, c = NaN, d = 1)
  d <- dvm(x, 0.2, 2)
  expect_identical(names(d), names(x))
  expect_true(is.na(d[["b"]]) && !is.nan(d[["b"]]))
  expect_true(is.nan(d[["c"]]))
  m <- matrix(c(0, 1, 2, 3), 2, dimnames = list(c("r1", "r2"), c("A", "B")))
  expect_identical(attributes(dvm(m)), attributes(m))
  expect_identical(dvm(numeric(0)), numeric(0))
  expect_identical(dvm(0L, 0L, 1L), dvm(0, 0, 1))
  expect_identical(dvm(TRUE), dvm(1))
  # Named parameters (as coef() gives them) do not leak into the result.
  expect_null(names(dvm(1, c(mu = 0.2), c(kappa = 2))))
})

test_that("dvm does not depend on the thread count", {
  x <- seq(-4, 4, length.out = 1001)
  one <- dvm(x, 1, 3, threads = 1)
  expect_identical(dvm(x, 1, 3, threads = 2L), one)
  withr_opt <- options(vanomir.threads = 2L)
  on.exit(options(withr_opt))
  expect_identical(dvm(x, 1, 3), one)
})

test_that("dvm recycles mu and kappa like dnorm, each element exactly normalised", {
  x <- seq(-7, 7, length.out = 60)
  mu <- c(-3, 0, 1, 8)
  kappa <- c(0, 1e-8, 0.3, 5, 80, 700)
  ref <- vm_closed_form_log(x, rep_len(mu, 60), rep_len(kappa, 60))
  expect_equal(dvm(x, mu, kappa, log = TRUE, units = "radians"), ref,
               tolerance = 1e-13)
  expect_equal(dvm(x, mu, kappa, units = "radians"), exp(ref),
               tolerance = 1e-13)
  # Beyond R's Bessel function: log(I0(k) exp(-k)) from mpmath at 50 digits.
  k <- c(1e5, 1e9)
  log_i0e <- c(-6.675400015683536886720126, -11.28057145155287831979879)
  expect_equal(dvm(0.4, 0.4, k, log = TRUE), -log(2 * pi) - log_i0e,
               tolerance = 1e-14)
  # The shorter arguments recycle to the longest, as in dnorm.
  expect_equal(dvm(0, mu = c(0, 1), kappa = 2), c(dvm(0, 0, 2), dvm(0, 1, 2)),
               tolerance = 1e-14)
  expect_length(dvm(1:5, c(0, 1)), 5L)
  expect_identical(dvm(numeric(0), c(0, 1)), numeric(0))
  expect_identical(dvm(1, numeric(0)), numeric(0))
  # Thread counts do not change the result.
  xx <- seq(-4, 4, length.out = 2001)
  expect_identical(dvm(xx, c(0, 1, 2), c(1, 30), threads = 2),
                   dvm(xx, c(0, 1, 2), c(1, 30), threads = 1))
})

test_that("dvm's missing and invalid parameters follow dnorm", {
  expect_warning(d <- dvm(0, c(0, NA, NaN, 1, Inf), c(1, 1, 1, NA, 1)),
                 "NaNs produced")
  expect_true(is.finite(d[1]))
  expect_true(is.na(d[2]) && !is.nan(d[2]))
  expect_true(is.nan(d[3]))
  expect_true(is.na(d[4]))
  expect_true(is.nan(d[5]))
  expect_warning(v <- dvm(0, 0, c(1, -1)), "NaNs produced")
  expect_true(is.nan(v[2]))
  expect_silent(dvm(0, NA, 1))
  # kappa = Inf is the point mass at mu, as dnorm with sd = 0.
  expect_identical(dvm(c(1, 1.5), 1, Inf), c(Inf, 0))
  expect_identical(dvm(c(1, 1.5), 1, Inf, log = TRUE), c(Inf, -Inf))
  # Attributes: those of x when x is longest, else of the first longest.
  expect_identical(names(dvm(c(a = 1, b = 2), c(0, 1))), c("a", "b"))
  expect_identical(names(dvm(1, c(m = 1, n = 2))), c("m", "n"))
  m <- matrix(1:4, 2)
  expect_identical(dim(dvm(m, c(0, 1))), c(2L, 2L))
})

test_that("a mean direction that looks like degrees on radian angles warns", {
  x <- c(0.2, 1.4)
  expect_snapshot(d <- dvm(x, mu = 90))
  for (mu in list(90, -180, 360, c(0, 45), c(NA, 30))) {
    expect_warning(d <- dvm(x, mu, 2), "'mu' looks like degrees",
                   label = format(mu))
    # The warning changes nothing: the values are those asked for.
    expect_identical(d, dvm(x, mu, 2, units = "radians"))
  }
  deg <- structure(c(10, 80), circularp = list(units = "degrees"),
                   class = "circular")
  rad <- structure(c(0.2, 1.4), circularp = list(units = "radians"),
                   class = "circular")
  expect_warning(dvm(rad, 90), "'mu' looks like degrees")
  # Radians that can be meant, degrees said so, and angles in degrees.
  expect_silent(dvm(x, 3))
  expect_silent(dvm(x, -2 * pi))
  expect_silent(dvm(x, c(1, 400)))
  expect_silent(dvm(x, c(NA, NaN)))
  expect_silent(dvm(x, 90, units = "radians"))
  expect_silent(dvm(x * 180 / pi, 90, units = "degrees"))
  expect_silent(dvm(deg, 90))
  expect_silent(dvm(x, structure(90, circularp = list(units = "degrees"),
                                 class = "circular")))
  # The functions built on dvm pass it mean directions in radians.
  expect_silent(dvm_mix(c(10, 80), c(0.5, 0.5), c(20, 90), c(2, 3),
                        units = "degrees"))
})

test_that("dvm argument errors", {
  expect_snapshot(error = TRUE, {
    dvm("a")
    dvm(1, mu = "0")
    dvm(1, kappa = "2")
    dvm(1, kappa = list(2))
    dvm(1, log = NA)
    dvm(1, threads = 0)
    dvm(1, threads = 1.5)
    dvm(1, threads = NA)
    dvm(1, threads = c(1, 2))
  })
})
