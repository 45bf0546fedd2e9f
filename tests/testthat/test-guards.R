# Mends that no other test observed: each of these fails where the mend is
# undone.

test_that("ginv(1, 0, beta) is Inf, not the 0/0 of alpha = 0", {
  expect_identical(ginv(1, 0, 2), Inf)
  expect_identical(ginv(c(1, 1), c(0, 0), c(0, 3)), c(Inf, Inf))
})

test_that("kappa = Inf with a missing d gives NA, not the limit", {
  expect_identical_na(bessel_ratio(Inf, d = NA), NA_real_)
  expect_identical_na(bessel_ratio_deriv(Inf, d = NA), NA_real_)
  expect_identical_na(bessel_ratio(c(Inf, Inf), d = c(NA, 2)), c(NA, 1))
})

test_that("vm_loglik gives NA for a mix of NaN and NA, as sum() does", {
  # expect_identical() compares through waldo, which takes NaN and NA for
  # equal: identical() itself tells them apart.
  for (y in list(c(NaN, NA), c(NA, NaN), c(1, NaN, 2, NA))) {
    expect_true(identical(vm_loglik(c(0, 0), y), sum(y)))
    expect_true(identical(vm_loglik(c(0, 0), y), NA_real_))
  }
  expect_true(identical(vm_loglik(c(0, 0), c(NaN, 1)), NaN))
})

test_that("vm_fit on one repeated angle whose R-bar rounds above 1", {
  y <- rep(0.1, 3)
  expect_gt(sqrt(sum(cos(y))^2 + sum(sin(y))^2) / 3, 1)
  expect_error(vm_fit(y), "only one distinct angle")
})
