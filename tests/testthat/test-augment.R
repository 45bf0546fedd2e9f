# augment(): the data of fits and mixtures with fitted values, residuals
# and posteriors.

wrap <- function(d, turn) (d + turn / 2) %% turn - turn / 2

test_that("augment.vm_fit gives the angles, the mean and wrapped residuals", {
  y <- c(350, 10, 20, NA, 170)
  frame <- data.frame(id = 1:5, y = y)
  for (act in list(stats::na.omit, stats::na.exclude)) {
    fit <- vm_fit(y, units = "degrees", na.action = act)
    mu <- coef(fit)[["mu"]]
    a <- generics::augment(fit, data = frame)
    keep <- if (identical(act, stats::na.exclude)) 1:5 else c(1:3, 5L)
    expect_identical(a$id, keep)
    expect_equal(a$.resid, wrap(y[keep] - mu, 360))
    expect_equal(a$.fitted, ifelse(is.na(y[keep]), NA, mu))
    expect_equal(a$.resid, unname(residuals(fit)))
  }
  a <- generics::augment(vm_fit(y, units = "degrees"), newdata = c(0, 180))
  expect_named(a, c("y", ".fitted", ".resid"))
  expect_error(generics::augment(vm_fit(y, units = "degrees"), data = frame[1:2, ]),
               "'data' has 2 rows")
  expect_error(generics::augment(vm_fit(vm_stats(c(1, 2, 3)))), "'x'")
})

test_that("augment.vm_mix adds posteriors, the class and its residual", {
  set.seed(2)
  y <- as.vector(rvm_mix(150, c(0.5, 0.5), c(-2, 1), c(8, 8)))
  fit <- vm_mix(y, starts = 1)
  a <- generics::augment(fit)
  post <- predict(fit)
  expect_equal(as.matrix(a[, c(".prob1", ".prob2")]), post,
               ignore_attr = TRUE)
  expect_equal(rowSums(post), rep(1, 150))
  expect_identical(a$.class, max.col(post, ties.method = "first"))
  mu <- coef(fit)[, "mu"]
  expect_equal(a$.fitted, unname(mu[a$.class]))
  expect_equal(a$.resid, wrap(y - a$.fitted, 2 * pi))
  b <- generics::augment(fit, newdata = c(-2, 1, NA))
  expect_identical(b$.class[1:2], unname(max.col(predict(fit, c(-2, 1)))))
  expect_true(is.na(b$.class[3]) && is.na(b$.prob1[3]))
})
