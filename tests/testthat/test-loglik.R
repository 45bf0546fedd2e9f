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
  expect_identical(vm_loglik(c(0, 0), c(1, NA)), NA_real_)
  expect_identical(vm_loglik(c(0, 0), c(1, NaN)), NaN)
  s <- vm_score(c(0, 0), c(1, NA, 2), sum = FALSE)
  expect_true(all(is.na(s[2, ])) && !anyNA(s[-2, ]))
  expect_identical(unname(vm_score(c(0, 0), c(1, NA))), c(NA_real_, NA_real_))
})

test_that("vm_loglik and vm_score drive optim to the closed-form fit", {
  opt <- optim(c(0, 0), vm_loglik, vm_score, y = wind, method = "BFGS",
               control = list(fnscale = -1, reltol = 1e-14))
  est <- c(2 * atan(opt$par[1]), exp(opt$par[2]))
  expect_equal(est, unname(coef(vm_fit(wind))), tolerance = 1e-6)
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
