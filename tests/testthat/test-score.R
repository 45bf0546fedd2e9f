test_that("circ_score is registered with 5 arguments", {
  routines <- getDLLRegisteredRoutines("vanomir")$.Call
  expect_equal(routines$circ_score$numParameters, 5L)
})

test_that("the score is the gradient of the log-density", {
  y <- seq(-7, 7, length.out = 29)
  for (t1 in c(-20, -3, -0.4, 0, 0.25, 2, 20)) {
    for (t2 in c(-5, -2, 0, 1.5, 3, 5)) {
      s <- call_score(y, c(t1, t2))
      h1 <- 1e-5 * (1 + abs(t1))
      h2 <- 1e-5 * (1 + abs(t2))
      fd1 <- (ref_logdens_native(y, t1 + h1, t2) -
                ref_logdens_native(y, t1 - h1, t2)) / (2 * h1)
      fd2 <- (ref_logdens_native(y, t1, t2 + h2) -
                ref_logdens_native(y, t1, t2 - h2)) / (2 * h2)
      # Relative to each component's scale: kappa dmu/dtheta1 and kappa.
      k <- exp(t2)
      expect_lt(max(abs(s[, 1] - fd1)) / (2 * k / (1 + t1^2)), 1e-6)
      expect_lt(max(abs(s[, 2] - fd2)) / k, 1e-6)
    }
  }
})

test_that("closed forms at the mode, a quarter turn away, and theta1 = 0", {
  for (theta in list(c(0.3, 1), c(-2, 0.2), c(4, 3))) {
    mu <- 2 * atan(theta[1])
    k <- exp(theta[2])
    a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
    b <- 2 * k / (1 + theta[1]^2)
    s <- call_score(c(mu, mu + pi / 2), theta)
    expect_equal(s[1, ], c(0, (1 - a) * k), tolerance = 1e-14)
    expect_equal(s[2, ], c(b, -a * k), tolerance = 1e-14)
  }
  expect_equal(call_score(pi / 2, c(0, log(3)))[1, 1], 6, tolerance = 1e-15)
})

test_that("the Bessel ratio is R's besselI ratio to the bit", {
  # At y = mu the cosine is exactly 1, so the second column is (1 - a) * kappa
  # with the kernel's a: both orders come from one evaluation of R's routine,
  # which must give what two separate besselI calls give.
  t2 <- c(-800, -30, log(c(1e-5, 1e-4, 0.03, 0.5, 1, 2.5, 7.3, 40, 333, 5e3, 99999)))
  k <- exp(t2)
  a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
  s2 <- vapply(t2, function(t) call_score(0, c(0, t))[1, 2], 0)
  expect_identical(s2, (1 - a) * k)
})

test_that("underflowing concentration gives a zero score", {
  expect_identical(call_score(c(-1, 0, 2.5), c(1, -800)), matrix(0, 3, 2))
  expect_identical(call_score(c(-1, 0, 2.5), c(1, -800), sum = TRUE), matrix(0, 1, 2))
})

test_that("per-observation scores do not depend on the thread count", {
  theta <- c(-0.6, 0.8)
  for (n in c(5L, 997L)) {
    y <- seq(-3, 3, length.out = n)
    one <- call_score(y, theta, threads = 1L)
    for (th in c(2L, 3L, n + 5L)) {
      expect_identical(call_score(y, theta, threads = th), one)
      expect_equal(call_score(y, theta, sum = TRUE, threads = th),
                   matrix(colSums(one), 1, 2), tolerance = 1e-12)
    }
  }
})

test_that("shapes: empty, single and summed inputs give plain matrices", {
  expect_identical(call_score(numeric(0), c(0, 0)), matrix(0, 0, 2))
  expect_identical(call_score(numeric(0), c(0, 0), sum = TRUE), matrix(0, 1, 2))
  expect_identical(call_score(0.7, c(0.1, 0.4), sum = TRUE),
                   call_score(0.7, c(0.1, 0.4)))
  s <- call_score(c(0.1, 0.2, 0.3), c(0, 0))
  expect_identical(attributes(s), list(dim = c(3L, 2L)))
  expect_type(s, "double")
})

test_that("NaN propagates, flags are integers and unread arguments do not matter", {
  s <- call_score(c(0, NaN, 1), c(0, 1))
  expect_true(all(is.na(s[2, ])) && all(is.finite(s[c(1, 3), ])))
  expect_true(all(is.na(call_score(c(0, NaN, 1), c(0, 1), sum = TRUE))))
  expect_true(all(is.nan(call_score(c(0, 1), c(0, NaN)))))
  ref <- call_score(c(0, 1), c(0.2, 0.3), sum = TRUE)
  for (flag in list(TRUE, 1L, 3L, NA)) {
    expect_identical(call_score(c(0, 1), c(0.2, 0.3), sum = flag), ref)
  }
  expect_identical(.Call("circ_score", c(0, 1), c(0.2, 0.3, -7), "x", 1L, 1L,
                         PACKAGE = "vanomir"), ref)
})

test_that("short arguments are R errors naming the argument", {
  expect_snapshot(error = TRUE, {
    call_score(1, numeric(0))
    call_score(1, c(0, 0), sum = logical(0))
    call_score(1, c(0, 0), threads = integer(0))
  })
})

test_that("the score kernel in a forked child neither hangs nor changes", {
  skip_if_not(has_fork())
  y <- seq(-3, 3, length.out = 4000)
  ref <- call_score(y, c(0.2, 0.4), threads = 1L)
  expect_identical(call_score(y, c(0.2, 0.4), threads = 2L), ref)
  jobs <- lapply(1:2, function(i) {
    parallel::mcparallel(call_score(y, c(0.2, 0.4), threads = 2L))
  })
  res <- collect_within(jobs, 60)
  expect_length(res, 2L)
  for (v in res) expect_identical(v, ref)
})

test_that("the score past half the largest double has no overflow", {
  # s1 = kappa sin(y - mu) 2 / (1 + theta1^2), s2 = kappa (cos(y - mu) - A)
  # with A = 1 - 1 / (2 kappa) - ... = 1 in double here. 2 kappa overflows
  # though the components need not: the closed forms are formed so that
  # they overflow only where the value does (s1 at kappa = xmax, theta1 = 0,
  # y - mu = -1.2 is -1.86 xmax). s2 is taken away from the mode, where
  # cos(d) - 1 holds its digits.
  xmax <- .Machine$double.xmax
  for (theta2 in c(log(xmax / 2), log(xmax / 1.2), log(xmax))) {
    for (theta1 in c(0.3, 0, -2)) {
      theta <- c(theta1, theta2)
      kappa <- exp(theta2)
      mu <- 2 * atan(theta1)
      y <- mu + c(8.6e-5, -0.083, 0.417, -1.2)
      d <- y - mu
      s1 <- 2 * ((kappa / (1 + theta1^2)) * sin(d))
      s2 <- -(2 * sin(d / 2)^2) * kappa
      label <- sprintf("theta = (%g, %.17g)", theta1, theta2)
      for (s in list(vm_score(theta, y, sum = FALSE),
                     call_score(y, theta))) {
        expect_identical(is.finite(s[, 1]), is.finite(s1), label = label)
        expect_equal(unname(s[, 1]), s1, tolerance = 1e-12, label = label)
        expect_equal(unname(s[-1, 2]), s2[-1], tolerance = 1e-12, label = label)
      }
      ok <- is.finite(s1)
      expect_equal(unname(vm_score(theta, y[ok])),
                   c(sum(s1[ok]), sum(s2[ok])), tolerance = 1e-12, label = label)
    }
  }
})

test_that("the score at mu and kappa is circ_score's at their theta", {
  routines <- getDLLRegisteredRoutines("vanomir")$.Call
  expect_identical(routines$circ_score_mu_kappa$numParameters, 5L)
  y <- seq(-4, 4, length.out = 5001)
  for (theta in list(c(0.3, 0.7), c(-2, 4), c(0, -800), c(1e3, 20))) {
    mu <- 2 * atan(theta[1])
    kappa <- exp(theta[2])
    for (sum in c(FALSE, TRUE)) {
      expect_identical(
        .Call("circ_score_mu_kappa", y, mu, kappa, sum, 2L, PACKAGE = "vanomir"),
        call_score(y, theta, sum = sum), label = paste(theta, collapse = " "))
    }
  }
})
