# residuals, fitted, summary and the tidy methods of a vm_fit.

test_that("residuals are signed circular differences from mu, fitted is mu", {
  y <- c(350, 5, 10, 355, 0, 20, 178)
  fit <- vm_fit(y, units = "degrees")
  mu <- coef(fit)[["mu"]]
  d <- (y - mu) %% 360
  d[d > 180] <- d[d > 180] - 360
  expect_equal(residuals(fit), d, tolerance = 1e-12)
  expect_equal(fitted(fit), rep(mu, 7))
  # Clockwise data: the residual is counted in their own direction.
  cw <- structure(y, circularp = list(type = "angles", units = "degrees",
                                      template = "none", modulo = "asis",
                                      zero = 1, rotation = "clock"),
                  class = c("circular", "numeric"))
  expect_equal(residuals(vm_fit(cw)), d, tolerance = 1e-12)
  # na.exclude keeps the missing angles in place.
  ex <- vm_fit(c(NA, y), units = "degrees", na.action = na.exclude)
  expect_equal(residuals(ex), c(NA, d), tolerance = 1e-12)
  expect_identical(length(fitted(ex)), 8L)
  expect_snapshot(error = TRUE, residuals(fit, type = "pearson"))
})

test_that("summary: z values, intervals, and the Rayleigh note", {
  fit <- vm_fit(wind)
  s <- summary(fit, level = 0.9)
  tab <- s$coefficients
  se <- sqrt(diag(vcov(fit)))
  expect_identical(colnames(tab),
                   c("Estimate", "Std. Error", "z value", "5 %", "95 %"))
  expect_equal(tab[, "Std. Error"], se)
  expect_true(is.na(tab["mu", "z value"]))
  expect_equal(tab["kappa", "z value"], coef(fit)[["kappa"]] / se[["kappa"]])
  expect_identical(tab[, 4:5],
                   unclass(confint(fit, level = 0.9, method = "wald"))[, 1:2])
  n <- 310
  rbar <- fit$mean_resultant_length
  expect_equal(s$rayleigh[["statistic"]], n * rbar^2)
  expect_equal(s$rayleigh[["p.value"]], rayleigh_test(wind)$p.value)
  expect_output(print(s), "Rayleigh test of uniformity")
  out <- capture.output(print(s))
  expect_false(any(grepl("poorly determined", out)))
  # A nearly uniform sample: the note.
  set.seed(3)
  u <- vm_fit(runif(25, -pi, pi))
  expect_gt(summary(u)$rayleigh[["p.value"]], 0.05)
  expect_output(print(summary(u)), "the mean direction is poorly determined")
  # In degrees, mu's row is in degrees.
  d <- summary(vm_fit(wind * 180 / pi, units = "degrees"))$coefficients
  expect_equal(d["mu", c(1, 2, 4, 5)], tab0 <- summary(fit)$coefficients["mu", c(1, 2, 4, 5)] * 180 / pi,
               tolerance = 1e-12)
  expect_output(print(summary(vm_fit(wind * 180 / pi, units = "degrees"))),
                "in degrees")
})

test_that("tidy and glance give data frames of the fit", {
  fit <- vm_fit(wind)
  td <- generics::tidy(fit, conf.int = TRUE, conf.level = 0.8)
  expect_s3_class(td, "data.frame")
  expect_identical(td$term, c("mu", "kappa"))
  expect_equal(td$estimate, unname(coef(fit)))
  expect_equal(td$std.error, unname(sqrt(diag(vcov(fit)))))
  expect_equal(cbind(td$conf.low, td$conf.high),
               unname(unclass(confint(fit, level = 0.8, method = "wald"))[, 1:2]))
  expect_identical(names(generics::tidy(fit)),
                   c("term", "estimate", "std.error", "statistic"))
  gl <- generics::glance(fit)
  expect_identical(nrow(gl), 1L)
  expect_equal(gl$logLik, as.numeric(logLik(fit)))
  expect_equal(c(gl$AIC, gl$BIC), c(AIC(fit), BIC(fit)))
  expect_identical(gl$nobs, 310L)
  expect_identical(gl$units, "radians")
  expect_snapshot(error = TRUE, generics::tidy(fit, conf.int = NA))
})
