# What the fits and tests take as a sample, axes, hours, the ranges of
# fitted directions, and how fits and their intervals print. Expected values
# come from the data by closed forms (atan2 of the sums, R's besselI), not
# from the package.

circ_obj <- function(x, units, type = "angles", modulo = "asis", zero = 0,
                     rotation = "counter", template = "none") {
  structure(x, circularp = list(type = type, units = units,
                                template = template, modulo = modulo,
                                zero = zero, rotation = rotation),
            class = c("circular", "numeric"))
}

# Mean direction of angles in units of `per` radians, as atan2 gives it.
mean_dir <- function(y, per) atan2(sum(sin(y * per)), sum(cos(y * per))) / per

# The concentration whose I1/I0 is rbar, from R's besselI.
kappa_of <- function(rbar) {
  stats::uniroot(function(k) besselI(k, 1) / besselI(k, 0) - rbar,
                 c(1e-8, 500), tol = 1e-13)$root
}

test_that("logical angles and matrices are refused by every fit and test", {
  set.seed(1)
  y <- rvm(40, 1, 2)
  two <- cbind(y[1:20], y[21:40])
  lgl <- rep(c(TRUE, FALSE), 20)
  calls <- list(
    quote(vm_fit(lgl)), quote(vm_stats(lgl)), quote(vm_mix(lgl)),
    quote(rayleigh_test(lgl)), quote(vm_gof(lgl, B = 9)),
    quote(vm_fit(lgl, group = rep(1:2, 20))),
    quote(vm_fit(data.frame(a = lgl), col = "a")),
    quote(vm_fit(two)), quote(vm_stats(two)), quote(vm_mix(two)),
    quote(rayleigh_test(two)), quote(vm_gof(two, B = 9)),
    quote(vm_fit(two, group = rep(1:2, 20))),
    quote(vm_fit(array(y, c(10, 2, 2)))))
  for (cl in calls) {
    e <- tryCatch(eval(cl), error = identity)
    expect_s3_class(e, "error")
    expect_match(conditionMessage(e),
                 "^'(y|x|a)' must be (numeric angles, not logical|a vector of angles, not a)",
                 label = deparse(cl))
  }
  expect_snapshot(error = TRUE, {
    vm_fit(c(TRUE, FALSE, TRUE))
    vm_stats(two)
    rayleigh_test(array(y, c(10, 2, 2)))
  })
  # One column or one row is one sample; a vector of NA alone is no
  # sample at all, and says so.
  expect_identical(coef(vm_fit(matrix(y))), coef(vm_fit(y)))
  expect_identical(coef(vm_fit(matrix(y, 1))), coef(vm_fit(y)))
  expect_error(vm_fit(c(NA, NA)), "at least 2 non-missing angles")
  # The densities still take matrices, keeping their shape.
  expect_identical(dim(dvm(two, 1, 2)), dim(two))
})

test_that("axial circular objects are fitted on doubled angles, halved back", {
  set.seed(2)
  ax <- (rvm(60, 40, 3, units = "degrees") / 2) %% 180   # axes in [0, 180)
  flip <- ax + 180 * rep(0:1, 30)             # the same axes, half flipped
  fit <- vm_fit(circ_obj(ax, "degrees", "directions"))
  # By hand: double, take the mean direction and concentration, halve.
  mu <- (mean_dir(2 * ax, pi / 180) / 2) %% 180
  rbar <- sqrt(sum(cospi(2 * ax / 180))^2 + sum(sinpi(2 * ax / 180))^2) / 60
  expect_equal(coef(fit)[["mu"]], mu, tolerance = 1e-12)
  expect_equal(coef(fit)[["kappa"]], kappa_of(rbar), tolerance = 1e-9)
  # Compass axes (zero at north, clockwise): the mean axis in the object's
  # own frame is still half the mean direction of the doubled values.
  strike <- circ_obj(ax, "degrees", "directions", zero = pi / 2,
                     rotation = "clock", template = "geographics")
  expect_equal(coef(vm_fit(strike)), coef(fit), tolerance = 1e-12)
  # The angles kept are the doubled axes, counter-clockwise from east.
  expect_equal(vm_fit(strike)$y, 2 * (pi / 2 - ax * pi / 180),
               tolerance = 1e-13)
  # An axis and its opposite are one axis.
  expect_equal(coef(vm_fit(circ_obj(flip, "degrees", "directions"))),
               coef(fit), tolerance = 1e-12)
  # The log-likelihood of the axial density per degree:
  # 2 f(2 theta) pi / 180 with f the von Mises density of the doubled angle.
  k <- coef(fit)[["kappa"]]
  dens <- exp(k * cospi(2 * (ax - mu) / 180)) / (2 * pi * besselI(k, 0)) *
    2 * pi / 180
  expect_equal(as.numeric(logLik(fit)), sum(log(dens)), tolerance = 1e-10)
  expect_equal(integrate(function(t) dvm(circ_obj(t, "degrees", "directions"),
                                         30, 2), 0, 180)$value, 1,
               tolerance = 1e-8)
  # Residuals are differences of axes, in (-90, 90].
  r <- residuals(fit)
  expect_true(all(r > -90 & r <= 90))
  d <- (ax - mu) %% 180
  expect_equal(r, ifelse(d > 90, d - 180, d), tolerance = 1e-10)
  # The Rayleigh test of axes is that of the doubled angles.
  expect_equal(rayleigh_test(circ_obj(flip, "degrees", "directions"))$p.value,
               rayleigh_test(2 * ax, units = "degrees")$p.value,
               tolerance = 1e-12)
  expect_output(print(fit), "axes")
  # Plain numbers are never taken for axes.
  expect_equal(coef(vm_fit(ax, units = "degrees"))[["mu"]],
               mean_dir(ax, pi / 180) %% 360, tolerance = 1e-12)
  # Statistics of axes and of directions do not combine.
  expect_error(vm_stats(circ_obj(ax, "degrees", "directions")) +
                 vm_stats(ax, units = "degrees"), "cannot combine")
})

test_that("circular's axial data set fits as axes", {
  skip_if_not_installed("circular")
  x <- circular::fisherB2c
  raw <- as.numeric(x)
  fit <- vm_fit(x)
  expect_equal(coef(fit)[["mu"]], (mean_dir(2 * raw, pi / 180) / 2) %% 180,
               tolerance = 1e-12)
  expect_equal(round(coef(fit)[["mu"]], 2), 35.95)
})

test_that("hours are taken for plain numbers as for circular objects", {
  # Arrivals around 17:15, some after midnight.
  set.seed(3)
  arr <- (rvm(80, 17.25, 1.5, units = "hours")) %% 24
  fit <- vm_fit(arr, units = "hours")
  expect_equal(coef(fit)[["mu"]], mean_dir(arr, pi / 12) %% 24,
               tolerance = 1e-12)
  expect_gt(coef(fit)[["mu"]], 12)
  expect_equal(coef(fit), coef(vm_fit(circ_obj(arr, "hours"))),
               tolerance = 1e-14)
  expect_equal(coef(fit)[["kappa"]], coef(vm_fit(arr * pi / 12))[["kappa"]],
               tolerance = 1e-14)
  expect_equal(integrate(dvm, 0, 24, mu = 17, kappa = 2,
                         units = "hours")$value, 1, tolerance = 1e-10)
  expect_equal(rayleigh_test(arr, units = "hours")$p.value,
               rayleigh_test(arr * pi / 12)$p.value, tolerance = 1e-12)
  expect_identical(dim(vm_mix(arr, k = 1, units = "hours")$coefficients),
                   c(1L, 3L))
})

test_that("fitted directions are in [0, turn) for degrees and hours, by modulo for circular objects", {
  set.seed(4)
  r <- rvm(50, -0.4, 4)                       # mean direction near -23 degrees
  m <- mean_dir(r, 1)
  # Data as given, radians per unit, the range of mu expected: "turn" is
  # [0, turn), "signed" (-turn/2, turn/2], "half" [0, turn/2).
  cases <- list(
    list(y = r, units = "radians", range = "signed"),
    list(y = r * 180 / pi, units = "degrees", range = "turn"),
    list(y = r * 12 / pi, units = "hours", range = "turn"),
    list(y = circ_obj(r * 180 / pi, "degrees"), range = "turn"),
    list(y = circ_obj(r, "radians"), range = "signed"),
    list(y = circ_obj(r, "radians", modulo = "2pi"), range = "turn"),
    list(y = circ_obj(r * 12 / pi, "hours", modulo = "2pi"), range = "turn"),
    list(y = circ_obj(r * 180 / pi, "degrees", modulo = "pi"), range = "half"))
  for (cs in cases) {
    units <- if (is.null(cs$units)) attr(cs$y, "circularp")$units else cs$units
    per <- switch(units, radians = 1, degrees = pi / 180, hours = pi / 12)
    turn <- 2 * pi / per
    mu <- m / per
    want <- switch(cs$range, signed = mu, turn = mu %% turn,
                   half = mu %% (turn / 2))
    fit <- if (is.null(cs$units)) vm_fit(cs$y) else vm_fit(cs$y, units = units)
    lab <- paste(units, cs$range)
    expect_equal(coef(fit)[["mu"]], want, tolerance = 1e-12, label = lab)
    expect_equal(summary(fit)$coefficients["mu", "Estimate"], want,
                 tolerance = 1e-12, label = lab)
    expect_equal(generics::tidy(fit)$estimate[1], want, tolerance = 1e-12,
                 label = lab)
    expect_equal(unique(fitted(fit)), want, tolerance = 1e-12, label = lab)
    expect_equal(vm_fit(vm_stats(cs$y, units = units))$coefficients[["mu"]],
                 want, tolerance = 1e-12, label = lab)
    grouped <- vm_fit(cs$y, units = units, group = rep(1:2, 25))
    by_hand <- vapply(split(as.numeric(cs$y), rep(1:2, 25)), function(v) {
      g <- mean_dir(v, per)
      switch(cs$range, signed = g, turn = g %% turn, half = g %% (turn / 2))
    }, 1)
    expect_equal(grouped$mu, unname(by_hand), tolerance = 1e-12, label = lab)
    mix <- vm_mix(cs$y, k = 1, units = units)
    expect_equal(coef(mix)[, "mu"], want, tolerance = 1e-9, label = lab)
    expect_equal(summary(mix)$coefficients["mu[1]", "Estimate"], want,
                 tolerance = 1e-9, label = lab)
  }
  # The estimate of the test of fit is a fitted direction too.
  set.seed(8)
  g <- vm_gof(r * 180 / pi, units = "degrees", B = 9)
  expect_equal(g$estimate[["mu"]], (m * 180 / pi) %% 360, tolerance = 1e-12)
  # A two-component mixture in degrees: both directions in [0, 360).
  set.seed(5)
  y <- rvm_mix(400, c(0.5, 0.5), c(-100, 60), c(6, 6), units = "degrees")
  cf <- coef(vm_mix(y, k = 2, starts = 3, units = "degrees"))
  expect_true(all(cf[, "mu"] >= 0 & cf[, "mu"] < 360))
  expect_equal(unname(sort(cf[, "mu"])), c(60, 260), tolerance = 0.03)
})

test_that("draws and quantiles keep their own ranges in every unit", {
  # Centred near the top of the turn, where a fitted mu lies in [0, turn)
  # but draws lie within half a turn of 0 and quantiles within half a turn
  # of mu, as their help pages say.
  for (units in c("radians", "degrees", "hours")) {
    turn <- switch(units, radians = 2 * pi, degrees = 360, hours = 24)
    mu <- 0.95 * turn
    set.seed(10)
    d <- rvm(2000, mu, 0.5, units = units)
    expect_true(all(d >= -turn / 2 & d < turn / 2), label = units)
    expect_true(any(d < 0) && any(d > 0), label = units)
    fit <- vm_fit(d, units = units)
    s <- unlist(simulate(fit, nsim = 2, seed = 1))
    expect_true(all(s > -turn / 2 & s <= turn / 2), label = units)
    q <- qvm(c(0, 0.25, 0.5, 0.75, 1), mu, 2, units = units)
    expect_equal(q[c(1, 3, 5)], mu + c(-1, 0, 1) * turn / 2,
                 tolerance = 1e-14, label = units)
    expect_true(all(diff(q) > 0), label = units)
  }
})

test_that("rounding noise at 0 is 0, not a full turn less an ulp", {
  # Symmetric about 0: mu in radians is rounding noise of about 1e-17.
  y <- c(350, 5, 10, 355, 0)
  fit <- vm_fit(y, units = "degrees")
  expect_identical(coef(fit)[["mu"]], 0)
  expect_lt(abs(mean_dir(y, pi / 180)), 1e-12)
  # Within 4 ulps of the turn is 0; beyond, the value stays.
  expect_identical(coef(vm_fit(c(-10, 10) - 1e-13, units = "degrees"))[["mu"]],
                   0)
  expect_equal(coef(vm_fit(c(-10, 10) - 4e-13, units = "degrees"))[["mu"]],
               360 - 4e-13, tolerance = 1e-16)
  # A real direction just short of the turn keeps its value.
  near <- vm_fit(c(-1e-6 - 1, -1e-6 + 1), units = "degrees")
  expect_equal(coef(near)[["mu"]], 360 - 1e-6, tolerance = 1e-15)
  expect_lt(coef(near)[["mu"]], 360)
  # Just above 0 alike: symmetric samples whose sums leave noise of either
  # sign; their mean direction is exactly 0.
  for (a in c(0.5, 2, 3.5, 6, 7)) {
    expect_identical(coef(vm_fit(c(a, 360 - a, 0), units = "degrees"))[["mu"]],
                     0, label = a)
    expect_identical(coef(vm_fit(c(a, 360 - a, 0) / 15, units = "hours"))[["mu"]],
                     0, label = a)
  }
  expect_equal(coef(vm_fit(c(-10, 10) + 4e-13, units = "degrees"))[["mu"]],
               4e-13, tolerance = 1e-3)
  # A tiny positive direction keeps every digit.
  tiny <- vm_fit(c(1e-9 - 1, 1e-9 + 1), units = "degrees")
  expect_equal(coef(tiny)[["mu"]], 1e-9, tolerance = 1e-6)
  # Hours: the same.
  expect_identical(coef(vm_fit(c(23, 1, 0, 23.5, 0.5), units = "hours"))[["mu"]],
                   0)
})

test_that("each coefficient prints on its own", {
  expect_snapshot(print(vm_fit(c(350, 5, 10, 355, 0), units = "degrees")))
  # In radians mu is rounding noise of about 4e-17 (kept: radians are not
  # reduced); kappa must not follow it into scientific notation.
  y <- c(350, 5, 10, 355, 0) * pi / 180
  fit <- vm_fit(y)
  expect_lt(abs(coef(fit)[["mu"]]), 1e-15)
  # The noise's digits depend on the machine's sin and cos.
  expect_snapshot(print(fit), transform = function(lines) {
    sub("-?[0-9.]+e-1[5-8]", "<noise>", lines)
  })
  s <- capture.output(print(summary(fit)))
  expect_true(any(grepl("^kappa +66\\.05 ", s)), label = paste(s, collapse = "\n"))
  mix <- capture.output(print(vm_mix(y, k = 1)))
  expect_true(any(grepl(" 66\\.05", mix)), label = paste(mix, collapse = "\n"))
  expect_false(any(grepl("e\\+01", c(s, mix))))
})

test_that("every printed interval names its method", {
  fit <- vm_fit(wind)
  ci <- confint(fit)
  expect_identical(attr(ci, "method"), "profile")
  expect_identical(attr(confint(fit, method = "wald"), "method"), "wald")
  expect_true(is.matrix(ci))
  expect_identical(dimnames(ci), list(c("mu", "kappa"), c("2.5 %", "97.5 %")))
  expect_output(print(ci), "^Profile-likelihood intervals")
  expect_output(print(confint(fit, method = "wald")), "^Wald intervals")
  set.seed(1)
  expect_output(print(confint(fit, "kappa", method = "bootstrap", B = 19)),
                "^Bootstrap-calibrated profile-likelihood intervals")
  # Rows keep the method; a single limit is a number.
  expect_identical(attr(ci["mu", , drop = FALSE], "method"), "profile")
  expect_null(attributes(ci["mu", 1]))
  expect_identical(rownames(as.data.frame(ci)), c("mu", "kappa"))
  # The summary's intervals are Wald ones at its own level, and it says so.
  expect_output(print(summary(fit)),
                "95% intervals: Wald, estimate -\\+ 1.96 standard errors")
  expect_output(print(summary(fit, level = 0.9)),
                "90% intervals: Wald, estimate -\\+ 1.64 standard errors")
  td <- generics::tidy(fit, conf.int = TRUE)
  expect_identical(td$conf.method, c("wald", "wald"))
})

test_that("an interval for mu straddling 0 keeps lower <= mu <= upper", {
  set.seed(7)
  r0 <- rvm(30, 0, 6)
  # The same sample turned to a mean direction of 2 degrees, and of -2.
  r <- r0 - mean_dir(r0, 1) + 2 * pi / 180
  ref <- vm_fit(r)
  deg <- vm_fit(r * 180 / pi, units = "degrees")
  late <- vm_fit((r - 4 * pi / 180) * 180 / pi, units = "degrees")
  expect_equal(coef(deg)[["mu"]], 2, tolerance = 1e-12)
  expect_equal(coef(late)[["mu"]], 358, tolerance = 1e-12)
  for (m in c("profile", "wald")) {
    ci_r <- unname(confint(ref, method = m)["mu", ])
    ci <- unname(confint(deg, method = m)["mu", ])
    expect_lt(ci[1], 0)
    expect_true(ci[1] < 2 && 2 < ci[2])
    expect_equal(ci, ci_r * 180 / pi, tolerance = 1e-10)
    # Near the turn: the upper end passes 360, the width is the same.
    ci <- unname(confint(late, method = m)["mu", ])
    expect_gt(ci[2], 360)
    expect_lt(ci[1], 358)
    expect_equal(ci, (ci_r - 4 * pi / 180) * 180 / pi + 360, tolerance = 1e-10)
  }
  wald <- summary(deg)$coefficients["mu", 4:5]
  expect_equal(unname(wald), unname(confint(deg, method = "wald")["mu", ]))
})

test_that("simulate() bounds nsim by the draws it can hold", {
  # The draws of a fit form one vector: at most 2^52 of them; the samples
  # are columns, at most the integer range of them.
  expect_identical(vanomir:::check_nsim(2251799, 2e9), 2251799L)
  expect_error(vanomir:::check_nsim(2251800, 2e9), "at most 2,251,799 for")
  expect_error(vanomir:::check_nsim(2^31, 1), "at most 2,147,483,647 for")
  expect_identical(vanomir:::check_nsim(2^31 - 1, 1), .Machine$integer.max)
})

test_that("simulate() refuses a huge nsim before it allocates anything", {
  # In a child under a 1.5 GB address-space limit and a time limit: a
  # simulate() that drew first would fail to allocate or be stopped, not
  # name 'nsim'.
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the sanitizers reserve the address space")
  skip_if(!nzchar(Sys.which("sh")) || !nzchar(Sys.which("timeout")),
          "no shell or timeout")
  out <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(out, script)))
  writeLines(sprintf(paste(
    ".libPaths(%s); library(vanomir); set.seed(1);",
    "fits <- list(vm_fit(wind), vm_mix(wind, k = 2, starts = 1));",
    "msg <- vapply(fits, function(f) tryCatch({simulate(f, nsim = 1e18);",
    "'no error'}, error = conditionMessage), '');",
    "saveRDS(msg, %s)"),
    paste(deparse(.libPaths()), collapse = ""), deparse(out)), script)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  status <- system2("sh", c("-c", shQuote(paste(
    "ulimit -v 1500000 && timeout -k 5 60", rscript, "--vanilla",
    shQuote(script)))), stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  skip_if_not(file.exists(out), "the child did not finish")
  expect_match(readRDS(out), "^'nsim' must be at most 2,147,483,647 for samples of 310 angles")
})

test_that("errors name the argument", {
  fit <- vm_fit(wind)
  set.seed(1)
  mix <- vm_mix(wind, k = 2, starts = 1)
  expect_snapshot(error = TRUE, {
    vm_fit(structure(c(1, 2, 3), circularp = "degrees",
                     class = c("circular", "numeric")))
    dvm(circ_obj(1, "degrees", type = "axes"))
    vm_fit(circ_obj(c(1, 2), "degrees", modulo = "360"))
    vm_fit(wind, na.action = "no_such_function")
    vm_mix(wind, na.action = "no_such_function")
    simulate(fit, nsim = 1e18)
    simulate(mix, nsim = 1e18)
  })
})
