# The observed information of a mixture fit and the covariance of its
# parameters.

# The Hessian of the log-likelihood in all 3k parameters (prop, mu, kappa),
# the proportions taken as free, from one native pass. Per angle,
# log f = log sum_j p_j f_j has Hessian
#   sum_j r_j (D_j + u_j u_j') - a a',
# u_j the score of log(p_j f_j), D_j its Hessian, a = sum_j r_j u_j the
# angle's score. In (p_j, mu_j, kappa_j), with co, si the cosine and sine
# of y - mu_j, u_j = (1 / p_j, kappa_j si, co - A1(kappa_j)) and D_j has
# -1 / p_j^2, -kappa_j co, -A1'(kappa_j) on its diagonal and si off it
# (mu, kappa); the pass returns the sums these need.
mix_hessian_full <- function(data, prop, mu, kappa, threads) {
  k <- length(prop)
  a1 <- bessel_a1(kappa)
  s <- native_mix_information(data$y, NULL, data$w,
                              estep_par(prop, mu, kappa), c(prop, a1), threads)
  comp <- matrix(s[seq_len(6L * k)], k, 6L)
  r0 <- comp[, 1L]
  rc <- comp[, 2L]
  rs <- comp[, 3L]
  rcc <- comp[, 4L]
  rsc <- comp[, 5L]
  rss <- comp[, 6L]
  d <- 3L * k
  h <- matrix(0, d, d)
  h[lower.tri(h, diag = TRUE)] <- -s[-seq_len(6L * k)]
  h <- h + t(h) - diag(diag(h), d)
  da1 <- bessel_ratio_deriv(kappa, 2, A = a1)
  ip <- seq_len(k)
  im <- k + ip
  ik <- 2L * k + ip
  # The p_j p_j terms cancel: r_j (-1 / p_j^2 + 1 / p_j^2).
  hpm <- kappa * rs / prop
  hpk <- (rc - a1 * r0) / prop
  h[cbind(ip, im)] <- h[cbind(ip, im)] + hpm
  h[cbind(im, ip)] <- h[cbind(im, ip)] + hpm
  h[cbind(ip, ik)] <- h[cbind(ip, ik)] + hpk
  h[cbind(ik, ip)] <- h[cbind(ik, ip)] + hpk
  h[cbind(im, im)] <- h[cbind(im, im)] - kappa * rc + kappa^2 * rss
  hmk <- rs + kappa * (rsc - a1 * rs)
  h[cbind(im, ik)] <- h[cbind(im, ik)] + hmk
  h[cbind(ik, im)] <- h[cbind(ik, im)] + hmk
  h[cbind(ik, ik)] <- h[cbind(ik, ik)] - da1 * r0 +
    (rcc - 2 * a1 * rc + a1^2 * r0)
  h
}

# The 3k parameters as a linear map of the free ones (prop[-k], mu, kappa):
# p_k = 1 - sum of the others.
mix_free_jacobian <- function(k) {
  nf <- 3L * k - 1L
  jac <- matrix(0, 3L * k, nf)
  if (k > 1L) {
    jac[seq_len(k - 1L), seq_len(k - 1L)] <- diag(k - 1L)
    jac[k, seq_len(k - 1L)] <- -1
  }
  jac[k + seq_len(2L * k), k - 1L + seq_len(2L * k)] <- diag(2L * k)
  jac
}

# The observed information, analytic, in one pass over the data; the
# covariance of all 3k parameters, the proportions' through p_k = 1 - sum.
mix_vcov <- function(data, coefs, capped, threads) {
  k <- nrow(coefs)
  prop <- coefs[, "prop"]
  mu <- coefs[, "mu"]
  kappa <- coefs[, "kappa"]
  full_names <- paste0(rep(c("prop", "mu", "kappa"), each = k), seq_len(k))
  na_vcov <- matrix(NA_real_, 3L * k, 3L * k,
                    dimnames = list(full_names, full_names))
  na_se <- coefs
  na_se[] <- NA_real_
  if (length(capped)) {
    return(list(vcov = na_vcov, se = na_se,
                note = "a concentration is at its cap: the fit is not a stationary point"))
  }
  if (any(kappa <= 0)) {
    return(list(vcov = na_vcov, se = na_se,
                note = "a concentration is 0, on the boundary of the parameter space"))
  }
  jac <- mix_free_jacobian(k)
  h <- mix_hessian_full(data, prop, mu, kappa, threads)
  info <- -crossprod(jac, h %*% jac)
  info <- (info + t(info)) / 2
  ch <- tryCatch(chol(info), error = function(e) NULL)
  if (is.null(ch) || any(!is.finite(info))) {
    return(list(vcov = na_vcov, se = na_se,
                note = "the observed information is singular or not positive definite"))
  }
  v_free <- chol2inv(ch)
  v <- jac %*% v_free %*% t(jac)
  dimnames(v) <- list(full_names, full_names)
  se <- coefs
  se[] <- sqrt(pmax(diag(v), 0))
  if (k == 1L) se[, "prop"] <- 0
  list(vcov = v, se = se, note = NULL)
}
