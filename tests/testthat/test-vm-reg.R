# Von Mises regression. Reference values come from the log-likelihood
# written here in R with besselI, its numerical derivatives and optim().

reg_ll_r <- function(theta, y, X, Z, w = rep(1, length(y))) {
  p <- ncol(X)
  q <- ncol(Z)
  eta <- if (p) drop(X %*% theta[1 + seq_len(p)]) else 0
  mu <- theta[1] + 2 * atan(eta)
  k <- exp(drop(Z %*% theta[1 + p + seq_len(q)]))
  sum(w * (k * cos(y - mu) - log(2 * pi * besselI(k, 0, TRUE)) - k))
}

num_grad <- function(f, th, h = 1e-5) {
  vapply(seq_along(th), function(j) {
    e <- replace(numeric(length(th)), j, h)
    (f(th + e) - f(th - e)) / (2 * h)
  }, 0)
}

num_hess <- function(f, th, h = 1e-4) {
  P <- length(th)
  H <- matrix(0, P, P)
  for (j in seq_len(P)) {
    e <- replace(numeric(P), j, h)
    H[, j] <- (num_grad(f, th + e) - num_grad(f, th - e)) / (2 * h)
  }
  (H + t(H)) / 2
}

sim_reg <- function(n, mu0, beta, gamma, seed) {
  set.seed(seed)
  d <- data.frame(x1 = rnorm(n), x2 = runif(n, -1, 1), z = rnorm(n))
  X <- as.matrix(d[c("x1", "x2")])[, seq_along(beta), drop = FALSE]
  eta <- if (length(beta)) drop(X %*% beta) else 0
  k <- exp(gamma[1] + if (length(gamma) > 1) gamma[2] * d$z else 0)
  d$y <- (mu0 + 2 * atan(eta) + rvm(n, 0, k) + pi) %% (2 * pi) - pi
  d
}

test_that("the native pass sums the log-likelihood, score and both informations", {
  set.seed(11)
  n <- 400
  X <- cbind(rnorm(n), runif(n))
  Z <- cbind(1, rnorm(n), rnorm(n) / 3)
  y <- runif(n, -pi, pi)
  w <- rpois(n, 2)
  # Concentrations from 0.02 to a few hundred, both sides of the switches.
  th <- c(0.4, 0.7, -1.2, 1.5, 2, 0.3)
  f <- function(t) reg_ll_r(t, y, X, Z, w)
  r <- vanomir:::native_vm_reg(y, as.double(w), X, Z, th, TRUE, 1L)
  expect_equal(r$loglik, f(th), tolerance = 1e-12)
  expect_equal(vanomir:::native_vm_reg(y, as.double(w), X, Z, th, FALSE, 1L),
               r$loglik)
  expect_equal(r$score, num_grad(f, th), tolerance = 1e-7)
  expect_equal(r$hessian, num_hess(f, th), tolerance = 1e-5)
  # The expected information, in closed form from the derivatives of mu and
  # log kappa.
  eta <- drop(X %*% th[2:3])
  k <- exp(drop(Z %*% th[4:6]))
  A <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
  Ap <- 1 - A / k - A^2
  Jm <- cbind(1, X * 2 / (1 + eta^2))
  Imm <- crossprod(Jm * (w * k * A), Jm)
  Izz <- crossprod(Z * (w * k^2 * Ap), Z)
  expect_equal(r$information[1:3, 1:3], Imm, tolerance = 1e-10)
  # R's 1 - A/k - A^2 cancels to about 1e-13 relative at these k.
  expect_equal(r$information[4:6, 4:6], Izz, tolerance = 1e-8)
  expect_true(all(r$information[1:3, 4:6] == 0))
})

test_that("the pass is bit-identical for every thread count", {
  set.seed(12)
  n <- 9000
  X <- cbind(rnorm(n))
  Z <- cbind(1, rnorm(n))
  y <- runif(n, -pi, pi)
  th <- c(0.1, 0.5, 0.3, 0.2)
  r1 <- vanomir:::native_vm_reg(y, NULL, X, Z, th, TRUE, 1L)
  r2 <- vanomir:::native_vm_reg(y, NULL, X, Z, th, TRUE, 2L)
  expect_identical(r1, r2)
  f1 <- vm_reg(y ~ x, data.frame(y = y, x = X[, 1]), threads = 1)
  f2 <- vm_reg(y ~ x, data.frame(y = y, x = X[, 1]), threads = 2)
  expect_identical(coef(f1), coef(f2))
})

test_that("the normalising constant is exact over the whole range of kappa", {
  # One angle at the mean: the log-density is -log(2 pi I0(k) e^-k).
  for (k in c(1e-12, 0.3, 7, 24.99, 25.01, 39.9, 40.1, 800, 2e5, 1e9)) {
    r <- vanomir:::native_vm_reg(0, NULL, matrix(0, 1, 0), matrix(1, 1, 1),
                                 c(0, log(k)), TRUE, 1L)
    # Past 1e4 (where R's besselI gives up) Hankel's expansions, whose
    # omitted terms are below 1e-16 there.
    big <- k > 1e4
    ref <- if (big) 0.5 * log(2 * pi * k) - log1p(1 / (8 * k) + 9 / (128 * k^2)) -
      log(2 * pi) else -log(2 * pi * besselI(k, 0, TRUE))
    expect_equal(r$loglik, ref, tolerance = 1e-13, label = paste("kappa", k))
    A <- if (big) 1 - 1 / (2 * k) - 1 / (8 * k^2) - 1 / (8 * k^3)
         else besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
    # The score in log kappa at the mean: k (1 - A).
    expect_equal(r$score[2], k * (1 - A), tolerance = 1e-9)
  }
})

test_that("known parameters are recovered", {
  cases <- list(
    list(f = y ~ x1 + x2, k = ~ 1, mu0 = 1, beta = c(0.8, -0.5), gamma = 1.5),
    list(f = y ~ 1, k = ~ z, mu0 = -2, beta = numeric(0), gamma = c(1, 0.6)),
    list(f = y ~ x1, k = ~ z, mu0 = 2.5, beta = 1.2, gamma = c(2, -0.4)))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    d <- sim_reg(3000, cs$mu0, cs$beta, cs$gamma, seed = 20 + i)
    fit <- vm_reg(cs$f, d, kappa = cs$k)
    truth <- c(cs$mu0, cs$beta, cs$gamma)
    se <- sqrt(diag(vcov(fit)))
    expect_true(fit$converged)
    expect_lt(max(abs(coef(fit) - truth) / se), 4.5)
    expect_identical(names(coef(fit))[1], "mu0")
  }
})

test_that("the optimum beats optim() on the log-likelihood written in R", {
  d <- sim_reg(500, 0.5, c(1, -0.7), c(1, 0.5), seed = 31)
  fit <- vm_reg(y ~ x1 + x2, d, kappa = ~ z)
  expect_identical(names(coef(fit)),
                   c("mu0", "x1", "x2", "kappa:(Intercept)", "kappa:z"))
  X <- as.matrix(d[c("x1", "x2")])
  Z <- cbind(1, d$z)
  f <- function(t) reg_ll_r(t, d$y, X, Z)
  best <- -Inf
  for (s in list(c(0, 0, 0, 0, 0), c(1, 1, -1, 0.5, 0), c(-1, -2, 2, 1, 1))) {
    o <- optim(s, f, method = "BFGS", control = list(fnscale = -1, maxit = 500,
                                                     reltol = 1e-14))
    best <- max(best, o$value)
  }
  expect_gte(as.numeric(logLik(fit)), best - 1e-8)
  expect_equal(as.numeric(logLik(fit)), f(coef(fit)), tolerance = 1e-12)
  expect_lt(max(abs(num_grad(f, coef(fit)))), 1e-5)
  expect_lt(max(abs(fit$score)), 1e-6)
  # Standard errors: the inverse of the numerically differentiated Hessian.
  se_num <- sqrt(diag(solve(-num_hess(f, coef(fit)))))
  expect_equal(unname(sqrt(diag(vcov(fit)))), se_num, tolerance = 1e-4)
})

test_that("a model without covariates is vm_fit", {
  set.seed(41)
  y <- rvm(120, 2, 3)
  w <- rpois(120, 3)
  for (wt in list(NULL, w)) {
    d <- data.frame(y = y, w = if (is.null(wt)) 1 else wt)
    fit <- if (is.null(wt)) vm_reg(y ~ 1, d) else vm_reg(y ~ 1, d, weights = w)
    ref <- vm_fit(y, weights = wt)
    expect_equal(coef(fit)[["mu0"]], coef(ref)[["mu"]], tolerance = 1e-10)
    expect_equal(exp(coef(fit)[["kappa:(Intercept)"]]), coef(ref)[["kappa"]],
                 tolerance = 1e-10)
    expect_equal(as.numeric(logLik(fit)), as.numeric(logLik(ref)), tolerance = 1e-12)
    expect_equal(nobs(fit), nobs(ref))
    se <- sqrt(diag(vcov(fit)))
    se_ref <- sqrt(diag(vcov(ref)))
    expect_equal(se[["mu0"]], se_ref[["mu"]], tolerance = 1e-8)
    expect_equal(se[["kappa:(Intercept)"]], se_ref[["kappa"]] / coef(ref)[["kappa"]],
                 tolerance = 1e-8)
  }
  # And in degrees.
  yd <- (y * 180 / pi) %% 360
  fd <- vm_reg(y ~ 1, data.frame(y = yd), units = "degrees")
  rd <- vm_fit(yd, units = "degrees")
  expect_equal(coef(fd)[["mu0"]], coef(rd)[["mu"]], tolerance = 1e-10)
  expect_equal(as.numeric(logLik(fd)), as.numeric(logLik(rd)), tolerance = 1e-12)
  expect_equal(sqrt(vcov(fd)[1, 1]), sqrt(vcov(rd)[1, 1]), tolerance = 1e-8)
})

test_that("units: degrees and a clockwise circular response give the same model", {
  d <- sim_reg(300, 1, 0.9, 1.5, seed = 51)
  fr <- vm_reg(y ~ x1, d)
  dd <- transform(d, y = (y * 180 / pi) %% 360)
  fd <- vm_reg(y ~ x1, dd, units = "degrees")
  expect_equal(coef(fd)[-1], coef(fr)[-1], tolerance = 1e-7)
  expect_equal(coef(fd)[[1]], (coef(fr)[[1]] * 180 / pi) %% 360, tolerance = 1e-7)
  expect_equal(as.numeric(logLik(fd)), as.numeric(logLik(fr)) + 300 * log(pi / 180),
               tolerance = 1e-10)
  expect_equal(sqrt(vcov(fd)[1, 1]), sqrt(vcov(fr)[1, 1]) * 180 / pi, tolerance = 1e-6)
  expect_equal(unname(predict(fd)), unname((predict(fr) * 180 / pi) %% 360),
               tolerance = 1e-7)
  expect_equal(unname(residuals(fd)), unname(residuals(fr) * 180 / pi),
               tolerance = 1e-7)
  # Clockwise: the angles negated, so the slope changes sign.
  yc <- structure(-d$y, circularp = list(type = "angles", units = "radians",
                                         template = "none", modulo = "asis",
                                         zero = 0, rotation = "clock"),
                  class = c("circular", "numeric"))
  fc <- vm_reg(y ~ x1, data.frame(y = I(yc), x1 = d$x1))
  expect_equal(coef(fc)[["x1"]], -coef(fr)[["x1"]], tolerance = 1e-7)
  expect_equal(unname(residuals(fc)), unname(-residuals(fr)), tolerance = 1e-7)
  # The covariance of mu0 and the slope keeps its sign (both flip), and the
  # profile interval of mu0 is the mirror image.
  expect_equal(vcov(fc)[1, 2], vcov(fr)[1, 2], tolerance = 1e-6)
  expect_equal(c(confint(fc, "mu0")), -rev(c(confint(fr, "mu0"))),
               tolerance = 1e-6)
})

test_that("predict, fitted, residuals, anova, confint and simulate", {
  d <- sim_reg(400, 0.3, c(0.6, 0.4), c(1.2, 0.4), seed = 61)
  fit <- vm_reg(y ~ x1 + x2, d, kappa = ~ z)
  th <- coef(fit)
  nd <- data.frame(x1 = c(-1, 0, 2), x2 = c(0.5, 0, -0.5), z = c(0, 1, -1))
  p <- predict(fit, nd, se.fit = TRUE)
  g <- function(t, i) t[1] + 2 * atan(t[2] * nd$x1[i] + t[3] * nd$x2[i])
  expect_equal(unname(p$fit), vapply(1:3, function(i) g(th, i), 0), tolerance = 1e-12)
  se <- vapply(1:3, function(i) {
    J <- num_grad(function(t) g(t, i), th)
    sqrt(drop(J %*% vcov(fit) %*% J))
  }, 0)
  expect_equal(unname(p$se.fit), se, tolerance = 1e-6)
  pk <- predict(fit, nd, type = "kappa", se.fit = TRUE)
  expect_equal(unname(pk$fit), unname(exp(th[4] + th[5] * nd$z)), tolerance = 1e-12)
  sek <- pk$fit * sqrt(vcov(fit)[4, 4] + nd$z^2 * vcov(fit)[5, 5] +
                         2 * nd$z * vcov(fit)[4, 5])
  expect_equal(pk$se.fit, sek, tolerance = 1e-10)
  r <- residuals(fit)
  expect_true(all(r > -pi & r <= pi))
  expect_equal(unname(cos(d$y - fitted(fit))), unname(cos(r)), tolerance = 1e-12)
  f1 <- vm_reg(y ~ x1, d)
  a <- anova(f1, fit)
  expect_s3_class(a, "anova")
  expect_equal(a$Deviance[2], 2 * (as.numeric(logLik(fit)) - as.numeric(logLik(f1))))
  expect_equal(a$Df[2], 2)
  expect_equal(a$`Pr(>Chi)`[2], pchisq(a$Deviance[2], 2, lower.tail = FALSE))
  expect_equal(AIC(fit), -2 * as.numeric(logLik(fit)) + 10)
  # Profile limits: twice the drop of the profile log-likelihood is the
  # chi-squared quantile there; Wald limits are estimate -+ 1.96 se.
  ci <- confint(fit, "x1")
  X <- as.matrix(d[c("x1", "x2")])
  Z <- cbind(1, d$z)
  prof <- function(v) {
    o <- optim(th[-2], function(t) reg_ll_r(c(t[1], v, t[-1]), d$y, X, Z),
               method = "BFGS", control = list(fnscale = -1, reltol = 1e-14))
    2 * (as.numeric(logLik(fit)) - o$value)
  }
  expect_equal(prof(ci[1]), qchisq(0.95, 1), tolerance = 1e-4)
  expect_equal(prof(ci[2]), qchisq(0.95, 1), tolerance = 1e-4)
  cw <- confint(fit, method = "wald")
  expect_equal(unname(cw[, 2] - th), unname(qnorm(0.975) * sqrt(diag(vcov(fit)))))
  s <- simulate(fit, 2, seed = 5)
  expect_identical(dim(s), c(400L, 2L))
  refit <- vm_reg(y ~ x1 + x2, transform(d, y = s$sim_1), kappa = ~ z)
  expect_lt(max(abs(coef(refit) - th) / sqrt(diag(vcov(fit)))), 5)
  expect_identical(simulate(fit, 1, seed = 9), simulate(fit, 1, seed = 9))
})

test_that("tidy, glance, augment, print, summary and plot", {
  d <- sim_reg(200, 0.3, 0.8, 1.5, seed = 71)
  d$f <- factor(sample(c("a", "b"), 200, TRUE))
  fit <- vm_reg(y ~ x1 + f, d, kappa = ~ f)
  expect_identical(names(coef(fit)),
                   c("mu0", "x1", "fb", "kappa:(Intercept)", "kappa:fb"))
  td <- generics::tidy(fit, conf.int = TRUE)
  expect_equal(td$std.error, unname(sqrt(diag(vcov(fit)))))
  expect_true(is.na(td$statistic[1]))
  gl <- generics::glance(fit)
  expect_equal(gl$logLik, as.numeric(logLik(fit)))
  expect_equal(gl$BIC, BIC(fit))
  au <- generics::augment(fit)
  expect_equal(au$.resid, unname(residuals(fit)))
  expect_equal(au$.kappa, unname(predict(fit, type = "kappa")))
  out <- capture.output(print(fit))
  expect_true(any(grepl("log-likelihood", out)))
  sm <- capture.output(summary(fit))
  expect_true(any(grepl("Std. Error", sm)))
  expect_true(any(grepl("starts", sm)))
  png(tf <- tempfile(fileext = ".png"))
  expect_silent(plot(fit))
  dev.off()
  unlink(tf)
})

test_that("bad input gives clear errors", {
  d <- sim_reg(60, 0.3, 0.8, 1.5, seed = 81)
  d$c <- 3
  d$x3 <- 2 * d$x1
  expect_error(vm_reg(y ~ x1 + c, d), "constant covariates.*: c")
  expect_error(vm_reg(y ~ x1, d, kappa = ~ c), "kappa:c")
  expect_error(vm_reg(y ~ x1 + x3, d), "collinear covariates.*x3")
  expect_error(vm_reg(y ~ x1 + x3, transform(d, x3 = x3 + 1)),
               "collinear covariates.*x3")
  expect_error(vm_reg(y ~ x1, transform(d, x1 = replace(x1, 2, Inf))),
               "mean model's covariates must be finite")
  expect_error(vm_reg(y ~ x1, d, kappa = ~ x1 + x3), "collinear.*kappa:x3")
  expect_error(vm_reg(y ~ x1, transform(d, x2 = replace(x2, 5, -Inf)), kappa = ~ x2),
               "kappa model's covariates must be finite")
  # Numeric covariates with interactions and transforms: the columns of the
  # design with an intercept, less the intercept.
  mm <- colnames(model.matrix(~ x1 * x2 + I(x1^2), d))[-1]
  expect_identical(names(coef(vm_reg(y ~ x1 * x2 + I(x1^2), d)))[-1],
                   c(mm, "kappa:(Intercept)"))
  small <- d[1:4, ]
  expect_error(vm_reg(y ~ x1 + x2, small, kappa = ~ z),
               "5 parameters but only 4 angles")
  dn <- d
  dn$x1[c(3, 7)] <- NA
  fit <- vm_reg(y ~ x1, dn)
  expect_identical(nobs(fit), 58L)
  expect_length(residuals(fit), 58L)
  fe <- vm_reg(y ~ x1, dn, na.action = na.exclude)
  expect_true(all(is.na(residuals(fe)[c(3, 7)])))
  expect_length(fitted(fe), 60L)
  expect_error(vm_reg(y ~ x1, dn, na.action = na.fail), "missing")
  expect_error(vm_reg(y ~ x1, dn, na.action = function(d) d), "did not remove")
  # A level seen only in rows that the missing values drop goes with them.
  dl <- d
  dl$g <- factor(c("only", rep(c("a", "b"), length.out = 59)))
  dl$x1[1] <- NA
  expect_identical(names(coef(vm_reg(y ~ x1 + g, dl)))[3], "gb")
  # An empty factor level is dropped, not an all-zero column.
  d$f <- factor(rep(c("a", "b"), 30), levels = c("a", "b", "never"))
  fit <- vm_reg(y ~ x1 + f, d)
  expect_identical(names(coef(fit))[1:3], c("mu0", "x1", "fb"))
  expect_error(vm_reg(~ x1, d), "two-sided")
  expect_error(vm_reg(y ~ x1, d, kappa = y ~ x1), "one-sided")
  expect_error(vm_reg(y ~ x1, d, control = list(maxiter = 3)), "unknown entries")
  expect_error(vm_reg(y ~ x1, d, start = c(1, 2)), "'start' must hold 3")
  expect_warning(f1 <- vm_reg(y ~ x1, d, control = list(maxit = 1, starts = 1)),
                 "did not converge")
  expect_false(f1$converged)
})

test_that("a fit that runs off to |beta| -> Inf is flagged", {
  # Angles at pi wherever x is not 0 and at 0 where it is: a step that the
  # link reaches only as beta grows without bound.
  set.seed(91)
  x <- c(rep(0, 10), runif(35, -1, -0.5), runif(35, 0.5, 1))
  y <- (ifelse(x == 0, 0, pi) + rvm(80, 0, 20) + pi) %% (2 * pi) - pi
  expect_warning(fit <- vm_reg(y ~ x, data.frame(y = y, x = x)), "degenerate")
  expect_true(fit$degenerate)
  expect_true(is.finite(as.numeric(logLik(fit))))
  expect_true(any(grepl("degenerate", capture.output(summary(fit)))))
  # Also when the starts run on a subsample.
  d <- data.frame(y = y, x = x)
  expect_warning(fs <- vm_reg(y ~ x, rbind(d, d, d), control = list(subsample = 100)),
                 "degenerate")
  expect_true(fs$degenerate && fs$optima$subsample[1])
})

test_that("on circular::lm.circular's help example the log-likelihood is as high", {
  skip_if_not_installed("circular")
  # The help example's data (its seed and draws), with the model vm_reg
  # fits: mu0 + 2 atan(beta x). lm.circular's printed log-likelihood leaves
  # out -n log(2 pi); it is added here.
  suppressPackageStartupMessages(requireNamespace("circular"))
  set.seed(1234)
  x <- cbind(rnorm(10), rep(1, 10))
  y <- circular::circular(2 * atan(c(x %*% c(5, 1)))) +
    circular::rvonmises(10, mu = circular::circular(0), kappa = 100)
  peer <- circular::lm.circular(y = y, x = x[, 1, drop = FALSE], init = 5,
                                type = "c-l")
  fit <- vm_reg(y ~ x1, data.frame(y = as.numeric(y), x1 = x[, 1]),
                units = "radians")
  expect_gte(as.numeric(logLik(fit)), peer$log.lik - 10 * log(2 * pi) - 1e-6)
  expect_equal(coef(fit)[["x1"]], unname(peer$coefficients[1]), tolerance = 1e-3)
})
