test_that("vm_fit(wind) is the closed-form maximum-likelihood estimate", {
  mu <- atan2(sum(sin(wind)), sum(cos(wind)))
  rbar <- sqrt(sum(cos(wind))^2 + sum(sin(wind))^2) / length(wind)
  kappa <- uniroot(function(k) besselI(k, 1) / besselI(k, 0) - rbar,
                   c(0.1, 10), tol = 1e-15)$root
  fit <- vm_fit(wind)
  expect_s3_class(fit, "vm_fit")
  expect_identical(names(coef(fit)), c("mu", "kappa"))
  expect_lt(max(abs(coef(fit) - c(mu, kappa)) / c(mu, kappa)), 1e-8)
  expect_equal(fit$mean_resultant_length, rbar, tolerance = 1e-14)
  expect_identical(nobs(fit), 310L)
  expect_lt(max(abs(fit$score)), 1e-8)
})

test_that("standard errors agree with the observed information of optimHess", {
  for (y in list(wind, wind[1:40] * 3)) {
    fit <- vm_fit(y, threads = 2, units = "radians")
    cf <- coef(fit)
    theta <- c(tan(cf[["mu"]] / 2), log(cf[["kappa"]]))
    h <- optimHess(theta, vm_loglik, vm_score, y = y)
    # Back from (theta1, theta2) to (mu, kappa) by the delta method.
    jac <- diag(c(2 / (1 + theta[1]^2), cf[["kappa"]]))
    v <- jac %*% solve(-h) %*% jac
    se <- sqrt(diag(vcov(fit)))
    expect_lt(max(abs(se - sqrt(diag(v))) / se), 1e-3)
    expect_lt(abs(vcov(fit)[1, 2]), 1e-12)
  }
})

test_that("logLik, AIC, BIC and confint", {
  fit <- vm_fit(wind)
  cf <- coef(fit)
  ll <- sum(dvm(wind, cf[["mu"]], cf[["kappa"]], log = TRUE))
  expect_equal(as.numeric(logLik(fit)), ll, tolerance = 1e-13)
  expect_identical(attr(logLik(fit), "df"), 2L)
  expect_identical(attr(logLik(fit), "nobs"), 310L)
  expect_equal(AIC(fit), -2 * ll + 4, tolerance = 1e-13)
  expect_equal(BIC(fit), -2 * ll + 2 * log(310), tolerance = 1e-13)
  se <- sqrt(diag(vcov(fit)))
  ci <- confint(fit, level = 0.9, method = "wald")
  expect_identical(dimnames(ci), list(c("mu", "kappa"), c("5 %", "95 %")))
  expect_equal(ci["mu", ], cf[["mu"]] + c(-1, 1) * qnorm(0.95) * se[["mu"]],
               ignore_attr = TRUE, tolerance = 1e-14)
  expect_equal(log(ci["kappa", ]),
               log(cf[["kappa"]]) + c(-1, 1) * qnorm(0.95) * se[["kappa"]] /
                 cf[["kappa"]], ignore_attr = TRUE, tolerance = 1e-14)
  expect_identical(confint(fit, "kappa"), confint(fit)["kappa", , drop = FALSE])
  expect_identical(confint(fit, 1), confint(fit)["mu", , drop = FALSE])
})

test_that("missing values are handled by na.action, as lm does", {
  y <- c(NA, wind, NA)
  ref <- vm_fit(wind)
  fit <- vm_fit(y)
  expect_equal(coef(fit), coef(ref), tolerance = 1e-15)
  expect_identical(as.vector(fit$na.action), c(1L, 312L))
  expect_s3_class(fit$na.action, "omit")
  expect_output(print(fit), "2 observations deleted due to missingness")
  expect_output(print(summary(fit)), "2 observations deleted due to missingness")
  expect_s3_class(vm_fit(y, na.action = "na.exclude")$na.action, "exclude")
  expect_null(ref$na.action)
  expect_error(vm_fit(y, na.action = na.fail), "missing values")
})

test_that("print and summary report the fit", {
  fit <- vm_fit(wind)
  expect_snapshot(print(fit))
  s <- summary(fit)
  expect_s3_class(s, "summary.vm_fit")
  expect_identical(colnames(s$coefficients)[1:2], c("Estimate", "Std. Error"))
  expect_equal(s$coefficients[, 2], sqrt(diag(vcov(fit))))
  # The score is rounding noise; its size is checked above, not its digits.
  expect_snapshot(print(s), transform = function(lines) {
    sub("(Score at the estimate:).*", "\\1 <rounding noise>", lines)
  })
})

test_that("vm_fit edge cases", {
  # Uniform-looking data: tiny concentration, finite estimates.
  fit <- vm_fit(c(0, pi / 2, pi, -pi / 2 + 1e-9))
  expect_true(coef(fit)[["kappa"]] < 1e-8)
  expect_identical(vm_fit(as.integer(c(0, 1, 2)))$nobs, 3L)
})

test_that("vm_fit argument errors", {
  expect_snapshot(error = TRUE, {
    vm_fit("a")
    vm_fit(1)
    vm_fit(c(1, NA))
    vm_fit(c(2, 2, 2))
    vm_fit(c(1, Inf))
    vm_fit(wind, threads = 0)
    vm_fit(wind, na.action = 3)
    confint(vm_fit(wind), "sigma")
    confint(vm_fit(wind), level = 2)
  })
})

test_that("confint takes any selection of parameters at once", {
  fit <- vm_fit(wind)
  both <- confint(fit)
  many <- confint(fit, parm = rep(c(2L, 1L), 3))
  expect_identical(dim(many), c(6L, 2L))
  expect_identical(rownames(many), rep(c("kappa", "mu"), 3))
  expect_identical(unname(many[c(2, 1), ]), unname(both))
})

test_that("print methods check digits", {
  fit <- vm_fit(wind)
  expect_output(print(fit, digits = NULL), "kappa")
  expect_snapshot(error = TRUE, {
    print(fit, digits = Inf)
    print(summary(fit), digits = "3")
  })
})

test_that("log-likelihood and standard errors stay finite and exact up to kappa = 1e308", {
  # Fits to (0, d) of weight w each, from mpmath (data-raw/profile_ref.py):
  # kappa hat from 16 to 1e308, where n kappa and A'(kappa) ~ 1 / (2
  # kappa^2) leave the double range.
  ref <- read.csv(test_path("profile-ref.csv"), comment.char = "#")
  for (i in seq_len(nrow(ref))) {
    r <- ref[i, ]
    fit <- vm_fit(c(0, r$d), weights = if (r$w != 1) c(r$w, r$w))
    label <- sprintf("d = %g, w = %g", r$d, r$w)
    expect_equal(coef(fit)[["kappa"]], r$kappa, tolerance = 1e-11, label = label)
    expect_equal(as.numeric(logLik(fit)), r$loglik, tolerance = 1e-12,
                 label = label)
    se <- summary(fit)$coefficients[, "Std. Error"]
    expect_equal(se, c(mu = r$se_mu, kappa = r$se_kappa), tolerance = 1e-12,
                 label = label)
    # The variances are their squares, Inf only beyond the largest double.
    v <- diag(vcov(fit))
    expect_equal(v[["mu"]], r$se_mu^2, tolerance = 1e-12, label = label)
    if (r$se_kappa^2 < .Machine$double.xmax) {
      expect_equal(v[["kappa"]], r$se_kappa^2, tolerance = 1e-12, label = label)
    } else {
      expect_identical(v[["kappa"]], Inf, label = label)
    }
    # The same from the sufficient statistics.
    st <- vm_fit(vm_stats(c(0, r$d), weights = if (r$w != 1) c(r$w, r$w)))
    expect_equal(as.numeric(logLik(st)), r$loglik, tolerance = 1e-12,
                 label = label)
  }
})

test_that("weights are scale-free: any positive multiple gives the same fit", {
  # A spread sample and a concentrated one (1 - Rbar near 1e-16, whose
  # dispersion sum underflows with weights near 1e-300 unless they are
  # rescaled); the log-likelihood and score grow with the weights, the
  # standard errors shrink as their square root.
  set.seed(33)
  samples <- list(list(y = wind, w = runif(310, 0.2, 4)),
                  list(y = c(0, 1e-8, 3e-8, -2e-8), w = c(1, 2, 3, 0.5)))
  for (smp in samples) {
    ref <- vm_fit(smp$y, weights = smp$w)
    ref_se <- summary(ref)$coefficients[, "Std. Error"]
    for (s in c(1e300, 1 / sum(smp$w), 1e-300, 1e-310)) {
      f <- vm_fit(smp$y, weights = s * smp$w)
      label <- sprintf("scale %g, %d angles", s, length(smp$y))
      expect_equal(coef(f), coef(ref), tolerance = 1e-13, label = label)
      expect_equal(as.numeric(logLik(f)) / s, as.numeric(logLik(ref)),
                   tolerance = 1e-13, label = label)
      expect_equal(nobs(f) / s, nobs(ref), tolerance = 1e-14, label = label)
      expect_equal(summary(f)$coefficients[, "Std. Error"] * sqrt(s), ref_se,
                   tolerance = 1e-13, label = label)
      expect_identical(f$weights, s * smp$w, label = label)
    }
  }
})

test_that("short plain samples give the object of the general path", {
  # Short plain vectors are fitted on a lean path; a names attribute or
  # units given sends the same values through the general one. Samples:
  # spread, concentrated (near the second pass's threshold), mu near pi
  # (its reduction to (-pi, pi]), and one that looks like degrees.
  set.seed(41)
  samples <- list(rvm(10, 1, 2), rvm(3, -2, 0.1), c(-1, 1),
                  pi + c(-1e-3, 1e-3, 2e-3), 2e-3 * (1:5), 0.5 + 1e-4 * (1:6),
                  rvm(4095, 3, 50), c(10, 200, 300, 50))
  strip <- function(f) f[setdiff(names(f), c("call", "y"))]
  for (y in samples) {
    label <- sprintf("%d angles from %g", length(y), y[1])
    fast <- suppressWarnings(vm_fit(y, threads = 2))
    expect_identical(fast$y, y, label = label)
    named <- suppressWarnings(vm_fit(stats::setNames(y, seq_along(y)), threads = 2))
    expect_identical(strip(unclass(fast)), strip(unclass(named)), label = label)
    expect_identical(unname(unclass(named$y)), y, label = label)
    expect_identical(strip(unclass(fast)),
                     strip(unclass(vm_fit(y, units = "radians"))), label = label)
  }
  expect_warning(vm_fit(c(10, 200, 300, 50)), "look like degrees")
  expect_identical(vm_fit(samples[[1]], threads = 2)$call,
                   quote(vm_fit(y = samples[[1]], threads = 2)))
})
