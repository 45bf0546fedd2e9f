# Bounds and messages of the fits' arguments at their extremes.

test_that("vm_mix bounds the number of starts before allocating for them", {
  # A billion starts would take gigabytes before the first E-step: the
  # bound stops it at once.
  elapsed <- system.time(
    expect_snapshot(error = TRUE, {
      vm_mix(wind, starts = 1e9)
      vm_mix(wind, starts = 1001)
    })
  )[["elapsed"]]
  expect_lt(elapsed, 5)
  expect_s3_class(vm_mix(wind[1:40], k = 1, starts = 1000), "vm_mix")
})

test_that("errors about k show a few of its values, however many", {
  expect_snapshot(error = TRUE, {
    vm_mix(wind, k = 1:1e6)
    vm_mix(wind, k = c(2, 0.5))
  })
  msg <- tryCatch(vm_mix(wind, k = -(1:1e6)), error = conditionMessage)
  expect_lt(nchar(msg), 120)
})

test_that("weights that overflow the total stop vm_fit, naming them", {
  expect_snapshot(error = TRUE, vm_fit(wind, weights = rep(1e308, 310)))
})

test_that("grouped fits with weights are scale-free too", {
  set.seed(34)
  y <- c(rvm(30, 1, 2), rvm(40, -2, 30))
  g <- rep(1:2, c(30, 40))
  w <- runif(70, 0.5, 2)
  ref <- vm_fit(y, group = g, weights = w)
  for (s in c(1e300, 1 / sum(w), 1e-300)) {
    f <- vm_fit(y, group = g, weights = s * w)
    expect_equal(f[c("mu", "kappa")], ref[c("mu", "kappa")], tolerance = 1e-12,
                 label = format(s))
    expect_equal(f$logLik / s, ref$logLik, tolerance = 1e-12, label = format(s))
  }
})
