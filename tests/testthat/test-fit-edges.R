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
