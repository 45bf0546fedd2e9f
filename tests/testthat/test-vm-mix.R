# Mixtures of von Mises distributions: the E-step routine, the EM fit, its
# methods and the mixture distribution functions.

# Posteriors and log-likelihood of a mixture written out with R's besselI.
plain_estep <- function(y, prop, mu, kappa, w = rep(1, length(y))) {
  dens <- sapply(seq_along(prop), function(j) {
    prop[j] * exp(kappa[j] * cos(y - mu[j])) / (2 * pi * besselI(kappa[j], 0))
  })
  dens <- matrix(dens, ncol = length(prop))
  tot <- rowSums(dens)
  list(post = dens / tot, loglik = sum(w * log(tot)))
}

# EM written plainly: posteriors, weighted means, kappa by uniroot.
plain_em <- function(y, prop, mu, kappa, iterations) {
  for (it in seq_len(iterations)) {
    r <- plain_estep(y, prop, mu, kappa)$post
    nj <- colSums(r)
    sc <- colSums(r * cos(y))
    ss <- colSums(r * sin(y))
    prop <- nj / length(y)
    mu <- atan2(ss, sc)
    rbar <- sqrt(sc^2 + ss^2) / nj
    kappa <- vapply(rbar, function(rb) {
      uniroot(function(k) besselI(k, 1, TRUE) / besselI(k, 0, TRUE) - rb,
              c(1e-8, 1e4), tol = 1e-14)$root
    }, 1)
  }
  list(prop = prop, mu = mu, kappa = kappa,
       loglik = plain_estep(y, prop, mu, kappa)$loglik)
}

start_matrix <- function(prop, mu, kappa) cbind(prop = prop, mu = mu, kappa = kappa)

test_that("the E-step sums match posteriors computed in R, for any thread count", {
  set.seed(11)
  y <- c(rvm(3000, -1, 3), rvm(2100, 2, 40))   # not a whole number of blocks
  w <- rexp(length(y))
  prop <- c(0.3, 0.5, 0.2)
  mu <- c(-1.2, 0.4, 2)
  kappa <- c(2, 0.5, 30)
  par <- vanomir:::estep_par(prop, mu, kappa)
  ref <- plain_estep(y, prop, mu, kappa, w)
  for (wt in list(NULL, w)) {
    ww <- if (is.null(wt)) rep(1, length(y)) else wt
    want <- c(colSums(ww * ref$post), colSums(ww * ref$post * cos(y)),
              colSums(ww * ref$post * sin(y)),
              plain_estep(y, prop, mu, kappa, ww)$loglik)
    runs <- lapply(1:4, function(th) {
      .Call(vanomir:::vm_mix_estep, cos(y), sin(y), wt, par, FALSE, th)
    })
    expect_equal(runs[[1]], want, tolerance = 1e-12)
    for (r in runs[-1]) expect_identical(r, runs[[1]])
  }
  post <- .Call(vanomir:::vm_mix_estep, cos(y), sin(y), NULL, par, TRUE, 2L)
  expect_equal(post, ref$post, tolerance = 1e-13)
})

test_that("posteriors do not underflow for concentrated components far away", {
  y <- c(0, pi, 3)
  prop <- c(0.5, 0.5)
  mu <- c(0, 1.5)
  kappa <- c(5000, 3000)
  s <- .Call(vanomir:::vm_mix_estep, cos(y), sin(y), NULL,
             vanomir:::estep_par(prop, mu, kappa), FALSE, 1L)
  expect_true(all(is.finite(s)))
  # Each angle goes wholly to the nearer component (at pi, the distances are
  # pi and pi - 1.5): 1 + 0 to the first, 2 to the second.
  expect_equal(s[1:2], c(1, 2), tolerance = 1e-12)
  # Log-likelihood from the log-densities directly.
  ll <- log(0.5) + log(dvm(0, 0, 5000)) +
    log(0.5) + dvm(pi, 1.5, 3000, log = TRUE) +
    log(0.5) + dvm(3, 1.5, 3000, log = TRUE)
  expect_equal(s[7], ll, tolerance = 1e-10)
})

test_that("parameters are recovered within a few standard errors", {
  cases <- list(
    separated = list(prop = c(0.6, 0.4), mu = c(-2, 1), kappa = c(4, 10)),
    overlapping = list(prop = c(0.5, 0.5), mu = c(-0.5, 0.7), kappa = c(6, 6)),
    sharp_and_flat = list(prop = c(0.3, 0.7), mu = c(-3, 0.5),
                          kappa = c(200, 0.3)))
  set.seed(2026)
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    y <- rvm_mix(4000, cs$prop, cs$mu, cs$kappa)
    fit <- vm_mix(y, k = 2, starts = 4, threads = 2)
    cf <- coef(fit)
    se <- fit$se
    truth <- start_matrix(cs$prop, cs$mu, cs$kappa)
    truth <- truth[order(truth[, "mu"]), ]
    expect_true(fit$converged, label = nm)
    expect_true(all(is.finite(se)), label = nm)
    dev <- abs(cf - truth) / se
    dev[, "mu"] <- abs(atan2(sin(cf[, "mu"] - truth[, "mu"]),
                             cos(cf[, "mu"] - truth[, "mu"]))) / se[, "mu"]
    expect_lt(max(dev), 4.5, label = nm)
    # The standard errors are at least those of the components observed
    # alone, from the Fisher information of one von Mises sample.
    nj <- 4000 * truth[, "prop"]
    k <- truth[, "kappa"]
    a <- besselI(k, 1) / besselI(k, 0)
    se_alone <- cbind(1 / sqrt(nj * k * a), 1 / sqrt(nj * (1 - a^2 - a / k)))
    expect_true(all(se[, c("mu", "kappa")] > 0.9 * se_alone), label = nm)
  }
})

test_that("the optimum agrees with a plain EM in R from the same start", {
  set.seed(5)
  y <- rvm_mix(150, c(0.4, 0.6), c(-1.5, 1), c(3, 5))
  st <- start_matrix(c(0.5, 0.5), c(-1, 0.5), c(1, 1))
  ref <- plain_em(y, st[, "prop"], st[, "mu"], st[, "kappa"], 300)
  fit <- vm_mix(y, starts = st, control = list(tol = 1e-14, tol_par = 1e-10))
  expect_true(fit$converged)
  o <- order(ref$mu)
  expect_equal(unname(coef(fit)[, "prop"]), ref$prop[o], tolerance = 1e-7)
  expect_equal(unname(coef(fit)[, "mu"]), ref$mu[o], tolerance = 1e-7)
  expect_equal(unname(coef(fit)[, "kappa"]), ref$kappa[o], tolerance = 1e-7)
  expect_equal(fit$loglik, ref$loglik, tolerance = 1e-10)
  # One EM step alone matches one plain one.
  one <- suppressWarnings(vm_mix(y, starts = st, control = list(maxit = 1)))
  ref1 <- plain_em(y, st[, "prop"], st[, "mu"], st[, "kappa"], 1)
  o <- order(ref1$mu)
  expect_equal(unname(coef(one)), cbind(ref1$prop[o], ref1$mu[o], ref1$kappa[o]),
               tolerance = 1e-9)
  expect_identical(one$iterations, 1L)
})

test_that("k = 1 reproduces vm_fit", {
  fit <- vm_mix(wind, k = 1, threads = 2)
  ref <- vm_fit(wind)
  expect_identical(dim(coef(fit)), c(1L, 3L))
  expect_equal(coef(fit)[1, c("mu", "kappa")], coef(ref), tolerance = 1e-10)
  expect_equal(fit$loglik, ref$loglik, tolerance = 1e-12)
  expect_equal(fit$se[1, c("mu", "kappa")], sqrt(diag(vcov(ref))),
               tolerance = 1e-4)
  expect_identical(fit$df, 2L)
  w <- rep_len(1:3, length(wind))
  fw <- vm_mix(wind, k = 1, weights = w)
  rw <- vm_fit(wind, weights = w)
  expect_equal(coef(fw)[1, c("mu", "kappa")], coef(rw), tolerance = 1e-10)
  expect_equal(fw$loglik, as.numeric(logLik(rw)), tolerance = 1e-12)
  expect_equal(nobs(fw), nobs(rw))
})

test_that("the covariance is the inverse of the log-likelihood's numerical Hessian", {
  # The observed information by central second differences of the
  # log-likelihood written with R's besselI, in the free parameters
  # (the first k - 1 proportions, the directions, the concentrations).
  numeric_vcov <- function(y, w, coefs) {
    k <- nrow(coefs)
    ll <- function(th) {
      p <- th[seq_len(k - 1L)]
      plain_estep(y, c(p, 1 - sum(p)), th[k - 1L + seq_len(k)],
                  th[2L * k - 1L + seq_len(k)], w)$loglik
    }
    th <- c(coefs[-k, "prop"], coefs[, "mu"], coefs[, "kappa"])
    nf <- length(th)
    h <- 1e-4 * c(coefs[-k, "prop"], rep(1, k), coefs[, "kappa"])
    hess <- matrix(0, nf, nf)
    for (i in seq_len(nf)) for (j in seq_len(i)) {
      e_i <- replace(numeric(nf), i, h[i])
      e_j <- replace(numeric(nf), j, h[j])
      hess[i, j] <- hess[j, i] <- (ll(th + e_i + e_j) - ll(th + e_i - e_j) -
        ll(th - e_i + e_j) + ll(th - e_i - e_j)) / (4 * h[i] * h[j])
    }
    jac <- matrix(0, 3L * k, nf)
    jac[seq_len(k - 1L), seq_len(k - 1L)] <- diag(k - 1L)
    jac[k, seq_len(k - 1L)] <- -1
    jac[k + seq_len(2L * k), k - 1L + seq_len(2L * k)] <- diag(2L * k)
    jac %*% solve(-hess) %*% t(jac)
  }
  cases <- list(
    list(seed = 41, n = 300, prop = c(0.4, 0.6), mu = c(-1.5, 1),
         kappa = c(4, 10), weighted = FALSE),
    list(seed = 42, n = 250, prop = c(0.3, 0.3, 0.4), mu = c(-2, 0, 2),
         kappa = c(8, 3, 12), weighted = TRUE),
    list(seed = 43, n = 200, prop = c(0.5, 0.5), mu = c(0, 0.8),
         kappa = c(2, 30), weighted = TRUE))
  for (cs in cases) {
    set.seed(cs$seed)
    y <- rvm_mix(cs$n, cs$prop, cs$mu, cs$kappa)
    w <- if (cs$weighted) runif(cs$n, 0.5, 2)
    fit <- vm_mix(y, length(cs$prop), weights = w, starts = 2, threads = 2,
                  control = list(tol = 1e-14, tol_par = 1e-10))
    label <- paste("seed", cs$seed)
    expect_null(fit$vcov_note, label = label)
    v <- numeric_vcov(y, if (is.null(w)) rep(1, cs$n) else w, coef(fit))
    expect_equal(unname(fit$vcov), v, tolerance = 1e-6, label = label)
    expect_equal(as.vector(fit$se), sqrt(pmax(diag(v), 0)), tolerance = 1e-6,
                 label = label)
  }
})

test_that("frequency weights equal the expanded data", {
  set.seed(8)
  y <- round(rvm_mix(300, c(0.5, 0.5), c(-2, 1), c(5, 5)), 1)
  tab <- table(y)
  u <- as.numeric(names(tab))
  w <- as.vector(tab)
  st <- start_matrix(c(0.5, 0.5), c(-1.5, 0.5), c(2, 2))
  a <- vm_mix(u, weights = w, starts = st)
  b <- vm_mix(y, starts = st)
  expect_equal(coef(a), coef(b), tolerance = 1e-9)
  expect_equal(a$loglik, b$loglik, tolerance = 1e-12)
  expect_equal(a$se, b$se, tolerance = 1e-5)
  expect_identical(nobs(a), 300)
  expect_identical(a$iterations, b$iterations)
  # Zero weights are the angles left out.
  c0 <- vm_mix(c(u, 3), weights = c(w, 0), starts = st)
  expect_equal(coef(c0), coef(a), tolerance = 1e-12)
})

test_that("weights are scale-free: any positive multiple gives the same fit", {
  set.seed(31)
  y <- rvm_mix(200, c(0.5, 0.5), c(-1, 1.5), c(3, 6))
  w <- runif(200, 0.5, 3)
  # Run to the optimum, so that fits whose weights differ in their last bits
  # agree far inside the tolerances below.
  fit_w <- function(weights) {
    set.seed(32)
    vm_mix(y, k = 2, weights = weights, starts = 3,
           control = list(tol = 1e-15, tol_par = 1e-11))
  }
  # Equal weights are no weights, at any scale; 1e308 each overflows the
  # total (nobs and the log-likelihood), not the estimates.
  plain <- fit_w(NULL)
  for (s in c(1e300, 1 / 200, 1e-300, 1e308)) {
    f <- expect_silent(fit_w(rep(s, 200)))
    expect_equal(coef(f), coef(plain), tolerance = 1e-10, label = format(s))
    expect_identical(f$k, 2L)
  }
  ref <- fit_w(w)
  for (s in c(1e300, 1 / sum(w), 1e-300)) {
    f <- fit_w(s * w)
    label <- format(s)
    expect_equal(coef(f), coef(ref), tolerance = 1e-9, label = label)
    expect_equal(f$loglik / s, ref$loglik, tolerance = 1e-12, label = label)
    expect_equal(nobs(f) / s, nobs(ref), tolerance = 1e-14, label = label)
    expect_equal(f$se * sqrt(s), ref$se, tolerance = 1e-6, label = label)
  }
})

test_that("the log-likelihood never falls across the EM cycles", {
  # SQUAREM's extrapolation is kept only where it does not lower the
  # log-likelihood: from one start, three overlapping components.
  for (seed in 1:6) {
    set.seed(seed)
    y <- rvm_mix(300, c(0.3, 0.3, 0.4), c(-2, 0.3, 2), c(4, 2, 8))
    set.seed(seed)
    fit <- suppressWarnings(vm_mix(y, k = 3, starts = 1))
    tr <- fit$loglik_trace
    expect_gt(length(tr), 5)
    expect_identical(tr[length(tr)], fit$loglik)
    expect_gte(min(diff(tr)), -1e-12 * abs(fit$loglik), label = paste("seed", seed))
  }
  # On this seed an extrapolation that lowers it would end the run 8.8
  # below the optimum that this start reaches.
  set.seed(17)
  y <- rvm_mix(300, c(0.3, 0.3, 0.4), c(-2, 0.3, 2), c(4, 2, 8))
  set.seed(17)
  expect_equal(vm_mix(y, k = 3, starts = 1)$loglik, -494.3307, tolerance = 1e-6)
})

test_that("a fit is the same for every thread count and reproducible by seed", {
  set.seed(3)
  y <- rvm_mix(5000, c(0.3, 0.3, 0.4), c(-2, 0, 2), c(8, 3, 12))
  fits <- lapply(c(1L, 2L, 3L), function(th) {
    set.seed(99)
    f <- vm_mix(y, k = 3, starts = 3, threads = th)
    f$call <- NULL
    f
  })
  expect_identical(fits[[2]], fits[[1]])
  expect_identical(fits[[3]], fits[[1]])
  expect_identical(fits[[1]]$starts$type, c("kmeans++", "random", "kmeans++"))
  expect_true(fits[[1]]$loglik_spread >= 0)
})

test_that("starts screened on a subsample reach the full-data optimum", {
  set.seed(13)
  y <- rvm_mix(6000, c(0.5, 0.3, 0.2), c(-2, 0.5, 2.2), c(6, 10, 4))
  set.seed(1)
  full <- vm_mix(y, k = 3, starts = 4, control = list(screen = Inf))
  set.seed(1)
  screened <- vm_mix(y, k = 3, starts = 4, control = list(screen = 500))
  expect_true(screened$converged)
  expect_equal(coef(screened), coef(full), tolerance = 1e-5)
  expect_equal(screened$loglik, full$loglik, tolerance = 1e-9)
  # Every start is scored on all the angles: none above the optimum.
  expect_lte(max(screened$starts$logLik), screened$loglik)
  expect_equal(max(screened$starts$logLik), screened$loglik)
})

test_that("coef is sorted by mu, with the methods' shapes", {
  set.seed(4)
  y <- rvm_mix(1000, c(0.2, 0.5, 0.3), c(2.5, -2.8, 0), c(10, 10, 10))
  fit <- vm_mix(y, k = 3, starts = 3)
  cf <- coef(fit)
  expect_identical(dimnames(cf), list(paste0("comp", 1:3),
                                      c("prop", "mu", "kappa")))
  expect_false(is.unsorted(cf[, "mu"]))
  expect_true(all(cf[, "mu"] >= -pi & cf[, "mu"] < pi))
  expect_equal(sum(cf[, "prop"]), 1, tolerance = 1e-14)
  expect_true(fit$iterations >= 1L)
  ll <- sum(log(dvm_mix(y, cf)))
  expect_equal(as.numeric(logLik(fit)), ll, tolerance = 1e-11)
  expect_identical(attr(logLik(fit), "df"), 8L)
  expect_equal(BIC(fit), -2 * ll + 8 * log(1000), tolerance = 1e-11)
  expect_equal(AIC(fit), -2 * ll + 16, tolerance = 1e-11)
  expect_identical(nobs(fit), 1000L)
  expect_identical(dim(vcov(fit)), c(9L, 9L))
  # The proportions' variances: the last one's from the others'.
  expect_equal(sum(vcov(fit)[1:3, 1:3]), 0, tolerance = 1e-10)
  post <- predict(fit, c(-2.8, 0, 2.5, NA))
  ref <- plain_estep(c(-2.8, 0, 2.5), cf[, "prop"], cf[, "mu"], cf[, "kappa"])
  expect_equal(unname(post[1:3, ]), ref$post, tolerance = 1e-12)
  expect_true(all(is.na(post[4, ])))
  expect_identical(predict(fit, c(-2.8, 0, 2.5, NA), type = "class"),
                   c(1L, 2L, 3L, NA))
  expect_identical(dim(predict(fit)), c(1000L, 3L))
  kept <- vm_mix(y, k = 3, starts = coef(fit), control = list(posterior = TRUE))
  expect_identical(kept$posterior, predict(kept))
  expect_output(print(fit), "Mixture of 3 von Mises components fitted to 1000")
  s <- summary(fit)
  expect_identical(dim(s$coefficients), c(9L, 2L))
  expect_output(print(s), "EM iterations, converged; 3 starts")
})

test_that("simulate and plot", {
  set.seed(6)
  y <- rvm_mix(400, c(0.5, 0.5), c(-2, 1), c(5, 9))
  fit <- vm_mix(y, starts = 2)
  s1 <- simulate(fit, nsim = 2, seed = 1)
  s2 <- simulate(fit, nsim = 2, seed = 1)
  expect_identical(s1, s2)
  expect_identical(dim(s1), c(400L, 2L))
  set.seed(1)
  expect_equal(s1$sim_1, as.vector(rvm_mix(400, coef(fit))))
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  expect_identical(plot(fit), fit)
  expect_identical(plot(fit, type = "linear", bins = 12), fit)
  deg <- vm_mix(y * 180 / pi, starts = 2, units = "degrees")
  expect_identical(plot(deg, template = "geographics"), deg)
  grDevices::dev.off()
  expect_gt(file.size(f), 1000)
})

test_that("choosing k by BIC", {
  set.seed(7)
  y <- rvm_mix(1500, c(0.5, 0.5), c(-1.5, 1.5), c(6, 6))
  fit <- suppressWarnings(vm_mix(y, k = 1:3, starts = 3))
  sel <- fit$selection
  expect_identical(sel$k, 1:3)
  expect_identical(fit$k, 2L)
  expect_identical(sel$chosen, c(FALSE, TRUE, FALSE))
  expect_equal(sel$BIC, -2 * sel$logLik + log(1500) * sel$df)
  expect_equal(sel$logLik[1], vm_fit(y)$loglik, tolerance = 1e-12)
  expect_output(print(summary(fit)), "Choice of k by BIC")
})

test_that("degenerate components are capped or dropped, never NaN", {
  # Two distinct angles and two components: each sits on one angle.
  y <- rep(c(0, 1), c(10, 5))
  expect_warning(fit <- vm_mix(y, k = 2, starts = 2),
                 "reached the concentration cap")
  expect_true(all(is.finite(coef(fit))))
  expect_equal(unname(coef(fit)[, "kappa"]), c(1e5, 1e5))
  expect_equal(unname(coef(fit)[, "prop"]), c(2, 1) / 3, tolerance = 1e-12)
  expect_true(all(is.na(fit$se)))
  expect_match(fit$vcov_note, "cap")
  expect_true(is.finite(fit$loglik))
  # A component started far from every angle empties and is dropped.
  set.seed(9)
  y <- rvm(200, 0, 20)
  st <- start_matrix(c(1 - 1e-12, 1e-12), c(0, pi), c(10, 50))
  expect_warning(fit <- vm_mix(y, starts = st), "1 of 2 components were dropped")
  expect_identical(fit$k, 1L)
  expect_identical(fit$dropped, 1L)
  expect_equal(coef(fit)[1, c("mu", "kappa")], coef(vm_fit(y)), tolerance = 1e-9)
  # The iteration cap is reached with a warning and reported.
  expect_warning(fit <- vm_mix(wind, k = 2, starts = 1,
                               control = list(maxit = 3)),
                 "did not converge in 3 iterations")
  expect_false(fit$converged)
  expect_identical(fit$iterations, 3L)
})

test_that("bad input is a clear error", {
  expect_snapshot(error = TRUE, {
    vm_mix(rep(1, 10))
    vm_mix(c(0, 1, 0, 1), k = 3)
    vm_mix(numeric(0))
    vm_mix(c(NA, NA))
    vm_mix(wind, k = 0)
    vm_mix(wind, k = 1.5)
    vm_mix(wind, weights = 1:3)
    vm_mix(wind, weights = -wind)
    vm_mix(wind, control = list(maxit = 0))
    vm_mix(wind, control = list(tolerance = 1))
    vm_mix(wind, starts = 0)
    vm_mix(wind, starts = cbind(prop = 1, mu = 0))
    vm_mix(c(wind, Inf))
    vm_mix("a")
  })
  # NA are dropped by na.action, as in vm_fit.
  fit <- vm_mix(c(NA, wind), k = 1)
  expect_identical(nobs(fit), 310L)
  expect_output(print(fit), "1 observation deleted due to missingness")
  expect_error(vm_mix(c(NA, wind), na.action = na.fail), "missing values")
})

test_that("dvm_mix is the weighted sum of dvm, finite on the log scale", {
  prop <- c(0.2, 0.5, 0.3)
  mu <- c(-2, 0, 2.5)
  kappa <- c(1, 8, 0)
  x <- c(-3, -1, 0, 1, 3, NA)
  want <- prop[1] * dvm(x, mu[1], kappa[1]) + prop[2] * dvm(x, mu[2], kappa[2]) +
    prop[3] / (2 * pi)
  expect_equal(dvm_mix(x, prop, mu, kappa, threads = 2), want, tolerance = 1e-14)
  expect_equal(integrate(dvm_mix, -pi, pi, prop = prop, mu = mu,
                         kappa = kappa)$value, 1, tolerance = 1e-8)
  # Far from both very concentrated modes the density underflows, the
  # log-density does not.
  ld <- dvm_mix(pi, c(0.5, 0.5), c(0, 0.1), c(1e4, 2e4), log = TRUE)
  expect_equal(ld, log(0.5) + dvm(pi, 0, 1e4, log = TRUE), tolerance = 1e-12)
  m <- matrix(1:4 / 10, 2)
  expect_identical(dim(dvm_mix(m, 1, 0, 1)), dim(m))
  expect_snapshot(error = TRUE, {
    dvm_mix(0, c(0.5, 0.6), c(0, 1), c(1, 1))
    dvm_mix(0, c(0.5, 0.5), c(0, 1), 1)
    dvm_mix(0, 1, 0, -1)
    dvm_mix(0, 1)
  })
})

test_that("pvm_mix is the integral of dvm_mix, in both tails and in logs", {
  prop <- c(0.3, 0.7)
  mu <- c(-2, 1)
  kappa <- c(4, 50)
  q <- c(-3, -1, 0.5, 1, 3)
  want <- vapply(q, function(b) {
    integrate(dvm_mix, -pi, b, prop = prop, mu = mu, kappa = kappa,
              rel.tol = 1e-12, subdivisions = 1000L)$value
  }, 1)
  expect_equal(pvm_mix(q, prop, mu, kappa, threads = 2), want, tolerance = 1e-9)
  expect_equal(pvm_mix(q, prop, mu, kappa, lower.tail = FALSE), 1 - want,
               tolerance = 1e-9)
  expect_equal(pvm_mix(q, prop, mu, kappa, log.p = TRUE), log(want),
               tolerance = 1e-9)
  expect_equal(pvm_mix(0.2, 1, 0.5, 3, from = -1), pvm(0.2, 0.5, 3, from = -1))
  # A far tail on the log scale: the sum of the two components' tails.
  lt <- pvm_mix(-3.1, c(0.5, 0.5), c(0, 0.2), c(3000, 5000), log.p = TRUE)
  la <- log(0.5) + pvm(-3.1, 0, 3000, from = -pi, log.p = TRUE)
  lb <- log(0.5) + pvm(-3.1, 0.2, 5000, from = -pi, log.p = TRUE)
  ref <- max(la, lb) + log1p(exp(min(la, lb) - max(la, lb)))
  expect_true(is.finite(lt))
  expect_equal(lt, ref, tolerance = 1e-12)
  expect_snapshot(error = TRUE, pvm_mix(0, 1, 0, 1, log.p = NA))
})

test_that("the mixture distribution reads units and circular objects as dvm, pvm and rvm do", {
  # The closed form, per radian, at angles in radians.
  closed <- function(x, prop, mu, kappa) {
    vapply(x, function(t) {
      sum(prop * exp(kappa * cos(t - mu)) / (2 * pi * besselI(kappa, 0)))
    }, 1)
  }
  prop <- c(0.6, 0.4)
  mu_deg <- c(-100, 40)
  kappa <- c(2, 9)
  cf <- cbind(prop = prop, mu = mu_deg, kappa = kappa)
  deg <- c(-170, -100, 0, 40, 90, 179)
  per_deg <- closed(deg * pi / 180, prop, mu_deg * pi / 180, kappa) * pi / 180
  # A fit's coefficients in degrees, with the data's units: per degree.
  expect_equal(dvm_mix(deg, cf, units = "degrees"), per_deg, tolerance = 1e-13)
  expect_equal(dvm_mix(deg, prop, mu_deg, kappa, log = TRUE, units = "degrees"),
               log(per_deg), tolerance = 1e-13)
  expect_equal(integrate(dvm_mix, -180, 180, prop = cf, units = "degrees")$value,
               1, tolerance = 1e-8)
  # A compass circular object in degrees: its own units, zero and rotation,
  # with mu in its conventions; no units argument needed, none kept.
  compass <- function(v) {
    structure(v, circularp = list(type = "angles", units = "degrees",
                                  template = "geographics", modulo = "2pi",
                                  zero = pi / 2, rotation = "clock"),
              class = c("circular", "numeric"))
  }
  bearing <- c(10, 90, 200, 350)
  internal <- pi / 2 - bearing * pi / 180
  got <- dvm_mix(compass(bearing), cf)
  expect_equal(got, closed(internal, prop, pi / 2 - mu_deg * pi / 180, kappa) *
                 pi / 180, tolerance = 1e-13)
  expect_null(attr(got, "circularp"))
  expect_false(inherits(got, "circular"))
  # One component: exactly dvm and pvm, in radians, degrees and circular.
  one <- cbind(prop = 1, mu = 40, kappa = 3)
  cases <- list(
    list(x = deg * pi / 180, mu = 40 * pi / 180, args = list()),
    list(x = deg, mu = 40, args = list(units = "degrees")),
    list(x = compass(bearing), mu = 40, args = list()))
  for (cs in cases) {
    cf1 <- one
    cf1[, "mu"] <- cs$mu
    expect_equal(do.call(dvm_mix, c(list(cs$x, cf1), cs$args)),
                 do.call(dvm, c(list(cs$x, cs$mu, 3), cs$args)),
                 tolerance = 1e-14)
    # The default arc starts half a turn below 0 in the caller's frame.
    from <- if (identical(cs$args, list()) && !inherits(cs$x, "circular")) -pi else -180
    expect_equal(do.call(pvm_mix, c(list(cs$x, cf1), cs$args)),
                 do.call(pvm, c(list(cs$x, cs$mu, 3, from = from), cs$args)),
                 tolerance = 1e-14)
    expect_equal(do.call(pvm_mix, c(list(cs$x, cf1, from = 30,
                                         lower.tail = FALSE), cs$args)),
                 do.call(pvm, c(list(cs$x, cs$mu, 3, from = 30,
                                     lower.tail = FALSE), cs$args)),
                 tolerance = 1e-14)
  }
  # pvm_mix in degrees is the integral of the per-degree closed form.
  want <- integrate(function(t) {
    closed(t * pi / 180, prop, mu_deg * pi / 180, kappa) * pi / 180
  }, -180, 45, rel.tol = 1e-12)$value
  expect_equal(pvm_mix(45, cf, units = "degrees"), want, tolerance = 1e-10)
  # Draws: the radian draws in degrees, from the same seed.
  set.seed(5)
  rd <- rvm_mix(200, cf, units = "degrees")
  set.seed(5)
  rr <- rvm_mix(200, prop, mu_deg * pi / 180, kappa)
  expect_equal(as.vector(rd), as.vector(rr) * 180 / pi, tolerance = 1e-13)
  expect_identical(attr(rd, "component"), attr(rr, "component"))
  expect_true(all(rd >= -180 & rd < 180))
  # A circular mu: draws in its conventions, as rvm gives them.
  set.seed(6)
  rc <- rvm_mix(50, 1, compass(40), 3)
  set.seed(6)
  # rvm_mix draws the components first, then the angles.
  sample.int(1L, 50L, replace = TRUE, prob = 1)
  expect_equal(as.vector(rc), as.vector(rvm(50, compass(40), 3)),
               tolerance = 1e-14)
  expect_identical(attr(rc, "circularp")$units, "degrees")
  # Units that disagree with a circular object are an error, as for dvm.
  expect_snapshot(error = TRUE, {
    dvm_mix(compass(bearing), cf, units = "radians")
    pvm_mix(compass(bearing), cf, units = "radians")
  })
})

test_that("fits in degrees are the radian fits in degrees", {
  set.seed(14)
  y <- rvm_mix(800, c(0.5, 0.5), c(-2, 1), c(5, 8))
  st <- start_matrix(c(0.5, 0.5), c(-1.5, 0.5), c(2, 2))
  rad <- vm_mix(y, starts = st)
  st_deg <- st
  st_deg[, "mu"] <- st[, "mu"] * 180 / pi
  deg <- vm_mix(y * 180 / pi, starts = st_deg, units = "degrees")
  # Directions in degrees come back in [0, 360).
  expect_equal(coef(deg)[, "mu"], (coef(rad)[, "mu"] * 180 / pi) %% 360,
               tolerance = 1e-10)
  expect_equal(coef(deg)[, c("prop", "kappa")], coef(rad)[, c("prop", "kappa")],
               tolerance = 1e-10)
  expect_equal(deg$se[, "mu"], rad$se[, "mu"] * 180 / pi, tolerance = 1e-6)
  expect_equal(deg$loglik, rad$loglik + 800 * log(pi / 180), tolerance = 1e-12)
  expect_equal(deg$par, coef(rad), tolerance = 1e-10)
  expect_equal(predict(deg, c(-114.6, 57.3)), predict(rad, c(-2, 1)),
               tolerance = 1e-3)
  expect_output(print(deg), "in degrees")
  seen <- character()
  withCallingHandlers(vm_mix(y * 180 / pi, starts = st_deg,
                             control = list(maxit = 2)),
                      warning = function(w) {
                        seen <<- c(seen, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_true(any(grepl("look like degrees", seen)))
  s <- simulate(deg, seed = 1)
  expect_true(all(abs(s$sim_1) <= 180))
})

test_that("rvm_mix draws reproducibly with the right proportions", {
  set.seed(10)
  a <- rvm_mix(20000, c(0.25, 0.75), c(-2, 1), c(10, 30))
  set.seed(10)
  b <- rvm_mix(20000, c(0.25, 0.75), c(-2, 1), c(10, 30))
  expect_identical(a, b)
  set.seed(10)
  expect_identical(rvm_mix(20000, c(0.25, 0.75), c(-2, 1), c(10, 30),
                           threads = 2), a)
  comp <- attr(a, "component")
  expect_lt(abs(mean(comp == 1) - 0.25), 4 * sqrt(0.25 * 0.75 / 20000))
  # Each component's draws are von Mises: their mean directions.
  m1 <- atan2(mean(sin(a[comp == 1])), mean(cos(a[comp == 1])))
  expect_lt(abs(m1 + 2), 0.02)
  expect_true(all(a >= -pi & a < pi))
  expect_length(rvm_mix(0, 1, 0, 1), 0L)
})

test_that("the fit is not worse than MixtureFitting's EM", {
  skip_if_not_installed("MixtureFitting")
  set.seed(12)
  y <- rvm_mix(2000, c(0.4, 0.6), c(-1.8, 0.9), c(5, 12))
  ours <- vm_mix(y, k = 2, starts = 5)
  # MixtureFitting takes degrees: (prop, mu, kappa) of each component, mu in
  # degrees.
  p0 <- c(0.5, 0.5, -90, 45, 2, 2)
  theirs <- MixtureFitting::vmm_fit_em(y * 180 / pi, p0,
                                       epsilon = c(1e-10, 1e-10, 1e-10))
  theirs <- if (is.list(theirs)) theirs$p else theirs
  k <- 2
  tp <- theirs[1:k]
  tm <- theirs[k + 1:k] * pi / 180
  tk <- theirs[2 * k + 1:k]
  ll_theirs <- sum(log(dvm_mix(y, tp / sum(tp), tm, tk)))
  expect_gte(ours$loglik, ll_theirs - 1e-8)
})
