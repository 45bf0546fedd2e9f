# vm_fit from the sufficient statistics: frequency weights, concentrated
# samples through 1 - Rbar, reproducible results, and the fit of groups
# from their statistics.

test_that("a weighted fit is the fit to the data expanded by the weights", {
  set.seed(7)
  y <- round(runif(60, -pi, pi), 2)
  w <- sample(0:4, 60, TRUE)
  fw <- vm_fit(y, weights = w)
  fe <- vm_fit(rep(y, w))
  expect_identical(nobs(fw), sum(w) + 0)
  expect_equal(nobs(fw), nobs(fe))
  expect_equal(coef(fw), coef(fe), tolerance = 1e-13)
  expect_equal(vcov(fw), vcov(fe), tolerance = 1e-13)
  expect_equal(logLik(fw), logLik(fe), tolerance = 1e-13)
  expect_equal(AIC(fw), AIC(fe), tolerance = 1e-13)
  expect_equal(BIC(fw), BIC(fe), tolerance = 1e-13)
  expect_equal(confint(fw), confint(fe), tolerance = 1e-13)

  # Non-integer weights: the weighted closed form, and the log-likelihood
  # as the weighted sum of log-densities from R's besselI.
  u <- runif(60)
  fu <- vm_fit(y, weights = u)
  mu <- atan2(sum(u * sin(y)), sum(u * cos(y)))
  rbar <- sqrt(sum(u * cos(y))^2 + sum(u * sin(y))^2) / sum(u)
  k <- uniroot(function(k) besselI(k, 1, TRUE) / besselI(k, 0, TRUE) - rbar,
               c(1e-3, 50), tol = 1e-15)$root
  expect_equal(coef(fu), c(mu = mu, kappa = k), tolerance = 1e-9)
  ll <- sum(u * (k * cos(y - mu) - log(2 * pi * besselI(k, 0, TRUE)) - k))
  expect_equal(fu$loglik, ll, tolerance = 1e-12)
  expect_identical(fu$weights, u)
  expect_output(print(summary(fu)), paste0("on 2 df, ", format(sum(u)), " angles"),
                fixed = TRUE)

  expect_snapshot(error = TRUE, {
    vm_fit(y, weights = -w)
    vm_fit(y, weights = c(NA, w[-1]))
    vm_fit(y, weights = w[-1])
    vm_fit(y, weights = "a")
    vm_fit(y, weights = 0 * w)
    vm_fit(c(1, 2, 3), weights = c(0, 2, 0))
  })
})

test_that("NA with weights drops the angle and its weight", {
  y <- c(0.1, NA, 0.5, -0.3, 2, NA)
  w <- c(2, 5, 1, 3, 1, 1)
  fit <- vm_fit(y, weights = w)
  ref <- vm_fit(y[!is.na(y)], weights = w[!is.na(y)])
  expect_equal(coef(fit), coef(ref), tolerance = 1e-14)
  expect_identical(as.vector(fit$na.action), c(2L, 6L))
  expect_identical(nobs(fit), 7)
})

test_that("close angles fit through 1 - Rbar; only identical angles stop", {
  fit <- vm_fit(c(0, 1e-9))
  # 1 - Rbar = 1 - cos(5e-10) = 1.25e-19, kappa = 1 / (b (2 - b)) up to b^2.
  b <- 2 * sin(2.5e-10)^2
  expect_equal(coef(fit)[["mu"]], 5e-10, tolerance = 1e-15)
  expect_equal(coef(fit)[["kappa"]], 1 / (b * (2 - b)), tolerance = 1e-12)
  expect_true(is.finite(fit$loglik))
  expect_error(vm_fit(c(0.7, 0.7, 0.7)), "only one distinct angle")
  expect_error(vm_fit(c(0.7, 0.7, NA)), "only one distinct angle")
})

test_that("concentrated samples keep kappa to the precision of 1 - Rbar", {
  skip_if_not_installed("Rmpfr")
  set.seed(9)
  # Around the switch to the second pass (1 - Rbar = 1e-6, kappa 5e5) and
  # far beyond it, where Rbar itself rounds to 1.
  for (kappa in c(3e5, 8e5, 1e15, 1e18)) {
    y <- 0.3 + rnorm(2e4, 0, 1 / sqrt(kappa))
    fit <- vm_fit(y)
    ym <- Rmpfr::mpfr(y, 400)
    C <- sum(cos(ym))
    S <- sum(sin(ym))
    b <- as.numeric(1 - sqrt(C^2 + S^2) / length(y))
    # One pass (1 - Rbar >= 1e-6): 1 - Rbar to a few eps absolute, so
    # kappa to about eps / (1 - Rbar) relative; two passes: to rounding.
    tol <- if (b >= 1e-6) 1e-9 else 1e-12
    # kappa from the expansion of 1 - A: relative error of order b^2.
    ref <- 1 / (b * (2 - b))
    expect_lt(abs(coef(fit)[["kappa"]] / ref - 1), tol,
              label = paste("kappa at", kappa))
    expect_equal(coef(fit)[["mu"]], atan2(as.numeric(S), as.numeric(C)),
                 tolerance = 1e-15)
    expect_equal(fit$stats$one_minus_rbar, b, tolerance = tol)
  }
})

test_that("the fit is the same from run to run and for every thread count", {
  set.seed(1)
  y <- runif(3e5, -pi, pi) + c(0, 0.5)
  y[17] <- NA
  fits <- lapply(c(1L, 2L, 1L),
                 function(th) vm_fit(y, threads = th, units = "radians"))
  strip <- function(f) f[setdiff(names(f), "call")]
  expect_identical(strip(fits[[2]]), strip(fits[[1]]))
  expect_identical(strip(fits[[3]]), strip(fits[[1]]))
  out <- lapply(fits, function(f) capture.output(print(summary(f))))
  expect_identical(out[[2]][-(1:3)], out[[1]][-(1:3)])
})

test_that("vm_fit allocates nothing as long as the angles", {
  skip_if_not(capabilities("profmem"), "R built without memory profiling")
  y <- runif(1e5, -pi, pi)
  w <- runif(1e5)
  vm_fit(y, weights = w)
  f <- tempfile()
  on.exit(unlink(f))
  # Every allocation of 1e5 doubles or more is logged.
  Rprofmem(f, threshold = 8e5)
  vm_fit(y, threads = 2)
  vm_fit(y, weights = w)
  z <- 2 * y  # the one allocation of that size, to show that they are logged
  Rprofmem(NULL)
  logged <- if (file.exists(f)) readLines(f) else character()
  big <- grep("^[0-9]+ :", logged, value = TRUE)
  expect_length(big, 1L)
})

test_that("fit_from_stats fits each group, NA where a group cannot be fitted", {
  st <- list(n = c(310, 1, 5, 0, 4), C = c(NA, 1, 5, 0, 0.5),
             S = c(NA, 0, 0, 0, 3.2), distinct = c(TRUE, FALSE, FALSE, FALSE, TRUE))
  r <- vanomir:::vm_resultant(wind)
  st$C[1] <- r$C
  st$S[1] <- r$S
  f <- vanomir:::fit_from_stats(st$n, st$C, st$S, distinct = st$distinct)
  ref <- vm_fit(wind)
  expect_equal(f$mu[1], coef(ref)[["mu"]])
  expect_equal(f$kappa[1], coef(ref)[["kappa"]])
  expect_equal(f$loglik[1], ref$loglik)
  expect_equal(c(f$se_mu[1], f$se_kappa[1]), unname(sqrt(diag(vcov(ref)))))
  expect_identical(is.na(f$kappa), c(FALSE, TRUE, TRUE, TRUE, FALSE))
  expect_identical(is.na(f$loglik), is.na(f$kappa))
  # Without `distinct`: n < 2 or 1 - Rbar = 0 cannot be fitted.
  g <- vanomir:::fit_from_stats(st$n, st$C, st$S)
  expect_identical(is.na(g$kappa), c(FALSE, TRUE, TRUE, TRUE, FALSE))
  # The score at the estimate is zero up to rounding.
  expect_lt(max(abs(c(f$score_mu, f$score_kappa)), na.rm = TRUE), 1e-9)
})

test_that("solve_kappa_one_minus agrees with solve_kappa and reaches 1 - rho = 0", {
  # 1 - b is exact for these, so solve_kappa sees the same problem.
  b <- c(0.9, 0.5, 0.25, 2^-10, 2^-27, 2^-50)
  expect_equal(vanomir:::solve_kappa_one_minus(b), solve_kappa(1 - b),
               tolerance = 1e-9)
  tiny <- c(1e-17, 1e-200, 0)
  expect_equal(vanomir:::solve_kappa_one_minus(tiny), c(1 / (tiny[1:2] * 2), Inf),
               tolerance = 1e-15)
  expect_identical(vanomir:::solve_kappa_one_minus(c(NA, 1)), c(NA, 0))
  # Accurate where rho rounds: the root of 1 - A(k) = b by bisection on the
  # expansion's first terms (exact to b^3 there).
  one_minus_a <- function(k) 1 / (2 * k) + 1 / (8 * k^2) + 1 / (8 * k^3)
  for (bb in c(3e-7, 2e-10, 5e-14)) {
    k <- vanomir:::solve_kappa_one_minus(bb)
    expect_lt(abs(one_minus_a(k) / bb - 1), 1e-13)
  }
})
