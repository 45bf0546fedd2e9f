# The observed information of a mixture fit and the covariance of its
# parameters.

# Gradient of the log-likelihood in the free parameters (prop[-k], mu,
# kappa), from one E-step's sums.
mix_gradient <- function(data, prop, mu, kappa, threads) {
  st <- mix_estep(data, prop, mu, kappa, threads)
  k <- length(prop)
  cm <- cos(mu)
  sm <- sin(mu)
  g_mu <- kappa * (cm * st$s - sm * st$c)
  g_kappa <- cm * st$c + sm * st$s - bessel_a1(kappa) * st$n
  g_prop <- st$n / prop
  c(g_prop[-k] - g_prop[k], g_mu, g_kappa)
}

# Observed information by central differences of the exact gradient; the
# covariance of all 3k parameters, the proportions' through p_k = 1 - sum.
mix_vcov <- function(data, coefs, capped, threads) {
  k <- nrow(coefs)
  prop <- coefs[, "prop"]
  mu <- coefs[, "mu"]
  kappa <- coefs[, "kappa"]
  nf <- 3L * k - 1L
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
  free <- c(prop[-k], mu, kappa)
  # Steps small against each parameter's scale, and keeping every
  # proportion and concentration positive.
  step <- 1e-4 * c(pmin(prop[-k], 1 - prop[-k], prop[k]),
                   1 / sqrt(pmax(kappa, 1)), kappa)
  unpack <- function(th) {
    p <- th[seq_len(k - 1L)]
    list(prop = c(p, 1 - sum(p)), mu = th[k - 1L + seq_len(k)],
         kappa = th[2L * k - 1L + seq_len(k)])
  }
  h <- matrix(0, nf, nf)
  for (i in seq_len(nf)) {
    up <- free
    dn <- free
    up[i] <- up[i] + step[i]
    dn[i] <- dn[i] - step[i]
    a <- unpack(up)
    b <- unpack(dn)
    h[, i] <- (mix_gradient(data, a$prop, a$mu, a$kappa, threads) -
                 mix_gradient(data, b$prop, b$mu, b$kappa, threads)) /
      (2 * step[i])
  }
  info <- -(h + t(h)) / 2
  ch <- tryCatch(chol(info), error = function(e) NULL)
  if (is.null(ch) || any(!is.finite(info))) {
    return(list(vcov = na_vcov, se = na_se,
                note = "the observed information is singular or not positive definite"))
  }
  v_free <- chol2inv(ch)
  # The 3k parameters are a linear map of the free ones.
  jac <- matrix(0, 3L * k, nf)
  if (k > 1L) {
    jac[seq_len(k - 1L), seq_len(k - 1L)] <- diag(k - 1L)
    jac[k, seq_len(k - 1L)] <- -1
  }
  jac[k + seq_len(2L * k), k - 1L + seq_len(2L * k)] <- diag(2L * k)
  v <- jac %*% v_free %*% t(jac)
  dimnames(v) <- list(full_names, full_names)
  se <- coefs
  se[] <- sqrt(pmax(diag(v), 0))
  if (k == 1L) se[, "prop"] <- 0
  list(vcov = v, se = se, note = NULL)
}
