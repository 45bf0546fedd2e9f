# tidy() and glance() of a von Mises mixture, in the form of those of a
# single fit.

mix_fixture <- function(units = "radians") {
  set.seed(4)
  y <- rvm_mix(600, c(0.6, 0.4), c(-2, 1), c(4, 10))
  if (units == "degrees") y <- y * 180 / pi
  vm_mix(y, starts = 2, units = units)
}

test_that("tidy lists every parameter of every component", {
  fit <- mix_fixture("degrees")
  td <- generics::tidy(fit)
  expect_identical(names(td), c("component", "term", "estimate", "std.error",
                                "statistic"))
  expect_identical(td$term, rep(c("prop", "mu", "kappa"), each = 2))
  expect_identical(td$component, rep(1:2, 3))
  # The order of summary(): the same estimates and standard errors.
  tab <- summary(fit)$coefficients
  expect_equal(td$estimate, unname(tab[, "Estimate"]))
  expect_equal(td$std.error, unname(tab[, "Std. Error"]))
  # mu in the data's units: degrees in [0, 360), near the simulated -2 and 1
  # radians.
  expect_equal(td$estimate[3:4], (c(-2, 1) * 180 / pi) %% 360, tolerance = 0.05)
  expect_identical(is.na(td$statistic), c(TRUE, TRUE, TRUE, TRUE, FALSE,
                                          FALSE))
  expect_equal(td$statistic[5:6], td$estimate[5:6] / td$std.error[5:6])
})

test_that("tidy's Wald limits stay in range for each kind of parameter", {
  fit <- mix_fixture()
  td <- generics::tidy(fit, conf.int = TRUE, conf.level = 0.9)
  z <- qnorm(0.95)
  est <- td$estimate
  se <- td$std.error
  mu <- td$term == "mu"
  kap <- td$term == "kappa"
  pr <- td$term == "prop"
  expect_equal(td$conf.low[mu], est[mu] - z * se[mu])
  expect_equal(td$conf.high[mu], est[mu] + z * se[mu])
  expect_equal(td$conf.low[kap], est[kap] * exp(-z * se[kap] / est[kap]))
  expect_equal(td$conf.high[kap], est[kap] * exp(z * se[kap] / est[kap]))
  # Proportions on the logit scale: inside (0, 1), the estimate between.
  lg <- log(est[pr] / (1 - est[pr]))
  w <- z * se[pr] / (est[pr] * (1 - est[pr]))
  expect_equal(td$conf.low[pr], 1 / (1 + exp(-(lg - w))))
  expect_equal(td$conf.high[pr], 1 / (1 + exp(-(lg + w))))
  expect_true(all(td$conf.low < est & est < td$conf.high))
  # One component: its proportion is 1, with no spread and no warning.
  one <- vm_mix(wind, k = 1)
  expect_silent(t1 <- generics::tidy(one, conf.int = TRUE))
  expect_identical(c(t1$conf.low[1], t1$conf.high[1]), c(1, 1))
})

test_that("glance is one row with the fit's likelihood summaries", {
  fit <- mix_fixture("degrees")
  gl <- generics::glance(fit)
  expect_identical(names(gl), c("nobs", "k", "df", "logLik", "AIC", "BIC",
                                "iterations", "converged", "units"))
  expect_identical(nrow(gl), 1L)
  s <- summary(fit)
  expect_equal(c(gl$nobs, gl$k, gl$df), c(600, 2, 5))
  expect_equal(gl$logLik, s$loglik)
  expect_equal(gl$AIC, -2 * s$loglik + 2 * 5)
  expect_equal(gl$BIC, -2 * s$loglik + log(600) * 5)
  expect_identical(gl$units, "degrees")
  expect_identical(gl$converged, fit$converged)
})

test_that("tidy argument errors", {
  fit <- mix_fixture()
  expect_snapshot(error = TRUE, {
    generics::tidy(fit, conf.int = NA)
    generics::tidy(fit, conf.int = TRUE, conf.level = 1)
    generics::tidy(fit, conf.int = TRUE, conf.level = "0.9")
  })
})
