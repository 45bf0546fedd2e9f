# The kernels may take cos, sin and exp from vector routines that differ from
# R's scalar ones by a few ulp. These tests pin the agreement with the closed
# form, evaluated with R's scalar functions, to a few ulp of the size of the
# terms: a plain relative error is meaningless where the terms cancel (the
# log-density near 0, cos(y - mu) near A), and the density inherits the
# log-density's absolute error, which grows with kappa.

accuracy_cases <- expand.grid(t1 = c(-20, -1, 0, 0.3, 5),
                              t2 = c(-30, -5, -1, 0, 1, 2, 3, 4.5, 6))

test_that("log-density and density agree with the closed form to a few ulp", {
  set.seed(42)
  y <- c(runif(5000, -10, 10), 0, pi, -pi, 2 * pi, 1e6, -1e10, 1e300)
  for (i in seq_len(nrow(accuracy_cases))) {
    t1 <- accuracy_cases$t1[i]
    t2 <- accuracy_cases$t2[i]
    mu <- 2 * atan(t1)
    k <- exp(t2)
    c0 <- -1.837877 - log(besselI(k, 0, expon.scaled = TRUE))
    ref <- (cos(y - mu) - 1) * k + c0
    scale <- k + abs(c0)
    lp <- call_density(y, c(t1, t2))
    expect_lt(max(abs(lp - ref)) / scale, 2e-15)
    d <- call_density(y, c(t1, t2), log = FALSE)
    keep <- exp(ref) > 1e-300
    expect_lt(max(rel_err(d[keep], exp(ref[keep]))) / (1 + scale), 2e-15)
  }
})

test_that("score agrees with the closed form to a few ulp", {
  set.seed(43)
  y <- c(runif(5000, -10, 10), 0, pi / 2, -pi, 1e6, -1e10, 1e300)
  for (i in seq_len(nrow(accuracy_cases))) {
    t1 <- accuracy_cases$t1[i]
    t2 <- accuracy_cases$t2[i]
    mu <- 2 * atan(t1)
    k <- exp(t2)
    tt <- tan(mu * 0.5)
    b <- (k + k) / (tt * tt + 1)
    a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
    s <- call_score(y, c(t1, t2))
    expect_lt(max(rel_err(s[, 1], sin(y - mu) * b)), 2e-15)
    expect_lt(max(abs(s[, 2] - (cos(y - mu) - a) * k)) / (k * (1 + a) + 1e-300),
              2e-15)
  }
})

test_that("an observation gets the same bits wherever it sits in a block", {
  # 131 copies: whole chunks and a padded tail on one thread, uneven
  # blocks on two.
  theta <- c(0.4, 2.5)
  for (v in c(0.123, -3, 1e6, 1e300)) {
    y <- rep(v, 131)
    for (th in 1:2) {
      for (log in c(TRUE, FALSE)) {
        one <- call_density(v, theta, log = log)
        expect_identical(call_density(y, theta, log = log, threads = th),
                         rep(one, 131))
      }
      s1 <- call_score(v, theta)
      expect_identical(call_score(y, theta, threads = th),
                       matrix(rep(s1, each = 131), 131, 2))
    }
  }
})

test_that("non-finite angles give NaN in every kernel and every variant", {
  y <- c(0.5, Inf, -Inf, NaN, NA, 2)
  bad <- 2:5
  for (log in c(TRUE, FALSE)) {
    v <- call_density(y, c(0.2, 1), log = log)
    expect_true(all(is.nan(v[bad]) | is.na(v[bad])))
    expect_true(all(is.finite(v[-bad])))
    expect_true(is.na(call_density(y, c(0.2, 1), log = log, sum = TRUE)))
  }
  s <- call_score(y, c(0.2, 1))
  expect_true(all(is.na(s[bad, ])))
  expect_true(all(is.finite(s[-bad, ])))
  expect_true(all(is.na(call_score(y, c(0.2, 1), sum = TRUE))))
  expect_true(all(is.nan(call_score(c(0, 1), c(0.2, NaN)))))
})

test_that("above the vector routines' concentration the density is the plain formula", {
  # There the vector sine's last bits, times kappa, would move the density
  # by more than 1e-14; the kernel takes the scalar functions instead, so it
  # gives R's own rounding of the closed form.
  set.seed(44)
  y <- runif(2000, -10, 10)
  for (k in c(8.5, 80, 700, 1e4)) {
    mu <- 2 * atan(0.3)
    theta <- c(0.3, log(k))
    kappa <- exp(theta[2])
    c0 <- -1.837877 - log(besselI(kappa, 0, expon.scaled = TRUE))
    # -2 kappa sin^2((y - mu) / 2), the form that keeps its accuracy near
    # the mode, in the kernel's order of operations.
    s <- sin((y - mu) / 2)
    ref <- ((-2 * s) * s) * kappa + c0
    expect_identical(call_density(y, theta, threads = 2L), ref)
    expect_identical(call_density(y, theta, log = FALSE), exp(ref))
  }
})
