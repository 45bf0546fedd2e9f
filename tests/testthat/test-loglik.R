test_that("vm_loglik is the exactly normalised log-likelihood", {
  y <- c(wind, -2, 7.5)
  for (theta in list(c(0, 0), c(0.15, log(1.77)), c(-3, 2.5), c(40, -6))) {
    mu <- 2 * atan(theta[1])
    kappa <- exp(theta[2])
    ref <- sum(kappa * (cos(y - mu) - 1) - log(2 * pi * besselI(kappa, 0, TRUE)))
    expect_equal(vm_loglik(theta, y), ref, tolerance = 1e-13)
    expect_equal(vm_loglik(theta, y, threads = 2), ref, tolerance = 1e-13)
  }
  expect_identical(vm_loglik(c(0, 0), numeric(0)), 0)
  expect_identical(vm_loglik(c(0L, 0L), 1L), vm_loglik(c(0, 0), 1))
})

test_that("vm_score is the gradient in theta, summed or per angle", {
  y <- c(a = 0.3, b = -2, c = 3)
  theta <- c(0.4, 0.7)
  mu <- 2 * atan(theta[1])
  kappa <- exp(theta[2])
  a <- besselI(kappa, 1, TRUE) / besselI(kappa, 0, TRUE)
  ref <- cbind(theta1 = kappa * sin(y - mu) * 2 / (1 + theta[1]^2),
               theta2 = kappa * (cos(y - mu) - a))
  each <- vm_score(theta, y, sum = FALSE)
  expect_equal(each, ref, tolerance = 1e-13)
  expect_identical(dimnames(each), list(names(y), c("theta1", "theta2")))
  expect_equal(vm_score(theta, y), colSums(ref), tolerance = 1e-13)
  expect_identical(names(vm_score(theta, y)), c("theta1", "theta2"))
  # A numerical derivative of vm_loglik agrees.
  h <- 1e-6
  num <- vapply(1:2, function(j) {
    e <- replace(c(0, 0), j, h)
    (vm_loglik(theta + e, wind) - vm_loglik(theta - e, wind)) / (2 * h)
  }, 0)
  expect_equal(unname(vm_score(theta, wind)), num, tolerance = 1e-7)
  expect_identical(dim(vm_score(theta, numeric(0), sum = FALSE)), c(0L, 2L))
})

test_that("missing angles give NA, like sum()", {
  expect_identical_na(vm_loglik(c(0, 0), c(1, NA)), NA_real_)
  expect_identical_na(vm_loglik(c(0, 0), c(1, NaN)), NaN)
  expect_identical_na(vm_loglik(c(0, 0), c(NaN, NA)), NA_real_)
  s <- vm_score(c(0, 0), c(1, NA, 2, NaN), sum = FALSE)
  expect_true(all(is.na(s[c(2, 4), ])) && !anyNA(s[-c(2, 4), ]))
  expect_identical_na(unname(s[c(2, 4), ]), matrix(c(NA, NaN), 2, 2))
  expect_identical_na(unname(vm_score(c(0, 0), c(1, NA))), c(NA_real_, NA_real_))
  expect_identical_na(unname(vm_score(c(0, 0), c(1, NaN))), c(NaN, NaN))
})

test_that("vm_loglik and vm_score drive optim to the closed-form fit", {
  opt <- optim(c(0, 0), vm_loglik, vm_score, y = wind, method = "BFGS",
               control = list(fnscale = -1, reltol = 1e-14))
  est <- c(2 * atan(opt$par[1]), exp(opt$par[2]))
  expect_equal(est, unname(coef(vm_fit(wind))), tolerance = 1e-6)
})

test_that("vm_loglik and vm_score read degrees and circular objects in their conventions", {
  deg <- wind * 180 / pi
  n <- length(wind)
  theta <- c(tan(0.3 / 2), log(1.7))
  # theta's mu is in radians; the log-likelihood is per degree, the score
  # is the same.
  expect_equal(vm_loglik(theta, deg, units = "degrees"),
               vm_loglik(theta, wind) + n * log(pi / 180), tolerance = 1e-13)
  expect_equal(vm_score(theta, deg, units = "degrees"), vm_score(theta, wind),
               tolerance = 1e-12)
  # At a fit's estimate the log-likelihood is the fit's and the score 0.
  fit <- vm_fit(deg, units = "degrees")
  th <- c(tan(coef(fit)[["mu"]] * pi / 360), log(coef(fit)[["kappa"]]))
  expect_equal(vm_loglik(th, deg, units = "degrees"), as.numeric(logLik(fit)),
               tolerance = 1e-12)
  # Circular objects in degrees and hours, with a zero and clockwise: mu is
  # measured from the object's zero in its rotation, as a fit's mu is.
  circ <- function(v, units, zero, rotation) {
    structure(v, circularp = list(type = "angles", units = units,
                                  template = "none", modulo = "asis",
                                  zero = zero, rotation = rotation),
              class = c("circular", "numeric"))
  }
  objects <- list(
    circ(deg, "degrees", 0, "counter"),
    circ(90 - deg, "degrees", pi / 2, "clock"),
    circ(wind * 12 / pi, "hours", 0, "counter"),
    circ(wind - 1, "radians", 1, "counter"),
    circ(-wind, "radians", 0, "clock"))
  for (y in objects) {
    cp <- attr(y, "circularp")
    label <- paste(cp$units, cp$zero, cp$rotation)
    per_rad <- switch(cp$units, degrees = pi / 180, hours = pi / 12, 1)
    f <- vm_fit(y)
    th <- c(tan(coef(f)[["mu"]] * per_rad / 2), log(coef(f)[["kappa"]]))
    expect_equal(vm_loglik(th, y), as.numeric(logLik(f)), tolerance = 1e-12,
                 label = label)
    # The score at the estimate is rounding noise against the score at a
    # parameter a little away from it.
    expect_lt(max(abs(vm_score(th, y))),
              1e-8 * max(abs(vm_score(th + 0.1, y))), label = label)
    # Per angle: the rows of the same angles in radians, from the
    # object's zero in its rotation.
    r <- as.double(y) * per_rad
    expect_equal(unname(vm_score(th, y, sum = FALSE)),
                 unname(vm_score(th, r, sum = FALSE)), tolerance = 1e-12,
                 label = label)
    expect_equal(vm_loglik(th, y), vm_loglik(th, r) + n * log(per_rad),
                 tolerance = 1e-13, label = label)
  }
})

test_that("vm_loglik and vm_score argument errors", {
  expect_snapshot(error = TRUE, {
    vm_loglik(1, wind)
    vm_loglik("a", wind)
    vm_loglik(c(0, 0), "a")
    vm_loglik(c(0, 0), wind, threads = -1)
    vm_score(c(0, 0, 0), wind)
    vm_score(c(0, 0), list(1))
    vm_score(c(0, 0), wind, sum = NA)
    vm_score(c(0, 0), wind, threads = "2")
  })
})

test_that("vm_loglik and vm_score units errors", {
  expect_snapshot(error = TRUE, {
    vm_loglik(c(0, 0), wind, units = "gradians")
    vm_score(c(0, 0), wind, units = "turns")
    vm_loglik(c(0, 0), structure(1, circularp = list(units = "degrees"),
                                 class = "circular"), units = "radians")
    vm_score(c(0, 0), structure(1, circularp = list(units = "grads"),
                                class = "circular"))
  })
})
