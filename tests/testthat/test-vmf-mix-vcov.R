# Standard errors of vmf_mix() fits against a numerically differentiated
# Hessian of the mixture log-likelihood written here, and the accelerated EM
# against plain EM steps.

unit_rows <- function(z) z / sqrt(rowSums(z^2))

# log C_d(kappa) from R's scaled Bessel function.
log_cd_ref <- function(kappa, d) {
  nu <- d / 2 - 1
  nu * log(kappa) - (d / 2) * log(2 * pi) - log(besselI(kappa, nu, TRUE)) - kappa
}

# The log-likelihood in free parameters: p_1..p_{k-1}, then per component
# kappa_j and the d - 1 coordinates of mu_j in the tangent plane spanned by
# the columns of basis[[j]].
free_loglik <- function(th, x, w, mu0, basis) {
  k <- nrow(mu0)
  d <- ncol(mu0)
  p <- th[seq_len(k - 1L)]
  p <- c(p, 1 - sum(p))
  rest <- matrix(th[-seq_len(k - 1L)], d, k)
  l <- sapply(seq_len(k), function(j) {
    m <- mu0[j, ] + basis[[j]] %*% rest[-1L, j]
    m <- m / sqrt(sum(m^2))
    log(p[j]) + log_cd_ref(rest[1L, j], d) + rest[1L, j] * (x %*% m)
  })
  mx <- apply(l, 1, max)
  sum(w * (mx + log(rowSums(exp(l - mx)))))
}

# Central second differences.
num_hessian <- function(f, th, h = 1e-4) {
  n <- length(th)
  out <- matrix(0, n, n)
  e <- diag(h, n)
  for (a in seq_len(n)) for (b in a:n) {
    out[a, b] <- out[b, a] <- (f(th + e[, a] + e[, b]) - f(th + e[, a] - e[, b]) -
                                 f(th - e[, a] + e[, b]) + f(th - e[, a] - e[, b])) / (4 * h^2)
  }
  out
}

test_that("standard errors match the inverse of a numerical Hessian", {
  cases <- list(
    list(d = 3, cen = rbind(c(0, 0, 1), c(1, 0, 0)), n = c(150, 100), sd = 0.4,
         weights = FALSE),
    list(d = 4, cen = rbind(c(1, 0, 0, 0), c(0, 1, 0, 0), c(0, 0, 0, 1)),
         n = c(120, 90, 70), sd = 0.5, weights = TRUE))
  set.seed(21)
  for (cs in cases) {
    z <- do.call(rbind, lapply(seq_along(cs$n), function(j) {
      sweep(matrix(rnorm(cs$n[j] * cs$d, sd = cs$sd), cs$n[j]), 2, cs$cen[j, ], "+")
    }))
    x <- unit_rows(z)
    w <- if (cs$weights) sample(1:3, nrow(x), TRUE) else NULL
    fit <- vmf_mix(x, k = nrow(cs$cen), weights = w, starts = 3,
                   control = list(tol = 1e-14, tol_par = 1e-10))
    k <- fit$k
    d <- cs$d
    # A tangent basis of our own, from the null space of each mean direction.
    basis <- lapply(seq_len(k), function(j) {
      svd(diag(d) - tcrossprod(fit$mu[j, ]))$u[, seq_len(d - 1L), drop = FALSE]
    })
    ww <- if (is.null(w)) rep(1, nrow(x)) else w
    th <- c(fit$prop[-k], as.vector(rbind(fit$kappa, matrix(0, d - 1L, k))))
    h <- num_hessian(function(t) free_loglik(t, x, ww, unname(fit$mu), basis), th)
    v <- solve(-h)
    # Basis-free quantities: the proportions' and concentrations' (co)variances
    # and the covariance of each direction's coordinates, B V_t B'.
    ip <- seq_len(k - 1L)
    ik <- k - 1L + (seq_len(k) - 1L) * d + 1L
    vp <- v[ip, ip, drop = FALSE]
    se_prop <- c(sqrt(diag(vp)), sqrt(sum(vp)))
    se_kappa <- sqrt(diag(v)[ik])
    se_mu <- t(sapply(seq_len(k), function(j) {
      it <- ik[j] + seq_len(d - 1L)
      sqrt(diag(basis[[j]] %*% v[it, it] %*% t(basis[[j]])))
    }))
    s <- summary(fit)
    expect_equal(s$components$prop_se, se_prop, tolerance = 1e-4)
    expect_equal(s$components$kappa_se, se_kappa, tolerance = 1e-4)
    expect_equal(unname(s$mu_se), se_mu, tolerance = 1e-4)
    vc <- vcov(fit)
    expect_equal(dim(vc), rep(k * (d + 1L), 2L))
    expect_equal(unname(vc[paste0("kappa", 1:k), paste0("kappa", 1:k)]),
                 v[ik, ik], tolerance = 1e-4)
    expect_equal(unname(vc[paste0("prop", ip), paste0("kappa", 1:k), drop = FALSE]),
                 v[ip, ik, drop = FALSE], tolerance = 1e-4)
    # The proportions' covariances sum to 0: they sum to 1.
    expect_equal(sum(vc[paste0("prop", 1:k), paste0("prop", 1:k)]), 0,
                 tolerance = 1e-10)
    # Wald intervals: kappa on the log scale, coordinates of mu symmetric.
    ci <- confint(fit, level = 0.9)
    zq <- qnorm(0.95)
    expect_equal(unname(ci[paste0("kappa[", 1:k, "]"), ]),
                 cbind(fit$kappa * exp(-zq * se_kappa / fit$kappa),
                       fit$kappa * exp(zq * se_kappa / fit$kappa)), tolerance = 1e-4)
    m1 <- paste0(colnames(fit$mu)[1], "[", 1:k, "]")
    expect_equal(unname(ci[m1, ]), unname(cbind(fit$mu[, 1] - zq * se_mu[, 1],
                                                fit$mu[, 1] + zq * se_mu[, 1])),
                 tolerance = 1e-4)
    td <- generics::tidy(fit, conf.int = TRUE, conf.level = 0.9)
    expect_equal(td$std.error[td$term == "kappa"], se_kappa, tolerance = 1e-4)
    expect_equal(td$conf.low[td$term == "kappa"], unname(ci[paste0("kappa[", 1:k, "]"), 1]))
  }
})

test_that("standard errors are NA, with the reason, where they do not exist", {
  set.seed(22)
  x <- unit_rows(matrix(rnorm(300), ncol = 3) + c(rep(2, 50), rep(-2, 50)))
  hard <- vmf_mix(x, 2, starts = 2, hard = TRUE)
  s <- summary(hard)
  expect_true(all(is.na(s$components$kappa_se)))
  expect_match(s$vcov_note, "hard-assignment")
  expect_output(print(s), "Standard errors not available: a hard-assignment")
  expect_warning(v <- vcov(hard), "no covariance: a hard-assignment")
  expect_true(all(is.na(v)))
  expect_warning(td <- generics::tidy(hard, conf.int = TRUE), "no standard errors")
  expect_true(all(is.na(td$conf.low)))
  fit <- vmf_mix(x, 2, starts = 2)
  off <- summary(fit, se = FALSE)
  expect_true(all(is.na(off$components$prop_se)))
  expect_match(off$vcov_note, "not worked out")
  expect_equal(off$components$kappa, summary(fit)$components$kappa)
  expect_false(anyNA(summary(fit)$components$kappa_se))
  expect_error(summary(fit, se = NA), "'se'")
  expect_error(confint(fit, "nope"), "'parm'")
  expect_error(confint(fit, level = 2), "'level'")
  expect_error(generics::tidy(fit, conf.int = TRUE, conf.level = 0), "'conf.level'")
})

test_that("the accelerated EM reaches plain EM's optimum in fewer iterations", {
  set.seed(23)
  d <- 5
  cen <- unit_rows(matrix(rnorm(3 * d), 3))
  g <- sample(3, 3000, TRUE)
  x <- unit_rows(cen[g, ] * 2.5 + matrix(rnorm(3000 * d), 3000))
  start <- unit_rows(cen + matrix(rnorm(3 * d, sd = 0.5), 3))
  ctrl <- list(maxit = 5000, tol = 1e-13, tol_par = 1e-9)
  acc <- vmf_mix(x, starts = start, control = ctrl)
  plain <- vmf_mix(x, starts = start, control = c(ctrl, accelerate = FALSE))
  expect_true(acc$converged && plain$converged)
  expect_equal(acc$loglik, plain$loglik, tolerance = 1e-10)
  expect_equal(acc$mu, plain$mu, tolerance = 1e-5)
  expect_equal(acc$kappa, plain$kappa, tolerance = 1e-5)
  expect_lt(acc$iterations, plain$iterations / 2)
  # The log-likelihood never decreases from one cycle to the next.
  expect_true(all(diff(acc$loglik_trace) >= -1e-12 * abs(acc$loglik)))
  expect_error(vmf_mix(x, 3, control = list(accelerate = NA)), "control\\$accelerate")
})
