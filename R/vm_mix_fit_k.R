# The fit for one number of components: every start, the best refined,
# its warnings and its standard errors.

# Every start for one k, the best one kept, with standard errors.
mix_fit_k <- function(data, k, starts, ctrl, threads, given = NULL) {
  types <- if (is.null(given)) rep_len(c("kmeans++", "random"), starts)
           else rep("given", starts)
  runs <- vector("list", starts)
  # Several starts on many angles are screened on a subsample: drawn with
  # the weights, so it is a sample of the expanded data.
  n <- length(data$y)
  screen <- starts > 1L && n > ctrl$screen
  sdata <- data
  if (screen) {
    sub <- sample.int(n, ctrl$screen, prob = data$w)
    sdata <- list(y = data$y[sub], w = NULL, total = length(sub), unit = 1,
                  scale = 1)
  }
  for (i in seq_len(starts)) {
    start <- if (is.null(given)) mix_start(sdata, k, types[i], ctrl) else {
      m <- given[[i]]
      list(prop = m[, "prop"] / sum(m[, "prop"]), mu = m[, "mu"],
           kappa = pmin(m[, "kappa"], ctrl$kappa_max))
    }
    # With several starts, each is run to the looser tol_start; the best is
    # then run on to full convergence.
    runs[[i]] <- if (starts > 1L) {
      mix_em(sdata, start, ctrl, threads, tol = max(ctrl$tol, ctrl$tol_start),
             tol_par = Inf)
    } else {
      mix_em(data, start, ctrl, threads)
    }
    if (screen && is.finite(runs[[i]]$loglik)) {
      # The screened optimum's log-likelihood on all the angles.
      q <- runs[[i]]$par
      runs[[i]]$loglik <- mix_estep(data, q$prop, q$mu, q$kappa, threads)$loglik
      if (!is.finite(runs[[i]]$loglik)) runs[[i]]$loglik <- NA_real_
    }
  }
  ll <- vapply(runs, function(r) r$loglik, 1)
  if (all(is.na(ll))) {
    stop(simpleError(sprintf(
      "vm_mix: every start with k = %d ended in a non-finite log-likelihood", k),
      call = NULL))
  }
  best <- which.max(ll)
  run <- runs[[best]]
  if (starts > 1L) {
    more <- mix_em(data, run$par, ctrl, threads)
    if (is.finite(more$loglik)) {
      more$iterations <- more$iterations + run$iterations
      more$passes <- more$passes + run$passes
      more$dropped <- more$dropped + run$dropped
      run <- more
      ll[best] <- run$loglik
    } else if (screen) {
      run$trace <- NULL  # that of the subsample
    }
  }
  tab <- data.frame(
    start = seq_len(starts), type = types, logLik = ll,
    k = vapply(runs, function(r) length(r$par$prop), 1L),
    iterations = vapply(runs, function(r) r$iterations, 1L),
    converged = vapply(runs, function(r) r$converged, TRUE))
  tab$iterations[best] <- run$iterations
  tab$converged[best] <- run$converged
  par <- run$par
  ord <- order(canonical_mu(par$mu))
  coefs <- cbind(prop = par$prop[ord], mu = canonical_mu(par$mu[ord]),
                 kappa = par$kappa[ord])
  kk <- nrow(coefs)
  rownames(coefs) <- paste0("comp", seq_len(kk))
  capped <- which(coefs[, "kappa"] >= ctrl$kappa_max)
  if (!run$converged) {
    warning(simpleWarning(sprintf(
      "vm_mix: the best start with k = %d did not converge in %d iterations",
      k, ctrl$maxit), call = NULL))
  }
  if (run$dropped > 0L) {
    warning(simpleWarning(sprintf(
      "vm_mix: %d of %d components were dropped as empty (total weight below that of %s angle%s); the fit has %d",
      run$dropped, k, format(ctrl$min_size),
      if (ctrl$min_size == 1) "" else "s", kk), call = NULL))
  }
  if (length(capped)) {
    warning(simpleWarning(sprintf(
      "vm_mix: component%s %s reached the concentration cap (kappa_max = %s): it sits on (nearly) a single angle",
      if (length(capped) > 1L) "s" else "", paste(capped, collapse = ", "),
      format(ctrl$kappa_max)), call = NULL))
  }
  info <- mix_vcov(data, coefs, capped, threads)
  # The fit ran on weights divided by data$scale: the log-likelihoods and
  # the information are proportional to the weights, so scale them back.
  s <- data$scale
  tab$logLik <- tab$logLik * s
  structure(list(
    coefficients = coefs, se = info$se / sqrt(s), vcov = info$vcov / s,
    vcov_note = info$note, loglik = run$loglik * s, df = 3L * kk - 1L,
    nobs = if (s == 1) data$total else data$total * s, k = kk, k_requested = k,
    iterations = run$iterations, estep_passes = run$passes,
    converged = run$converged, starts = tab,
    loglik_spread = (max(ll, na.rm = TRUE) - min(ll, na.rm = TRUE)) * s,
    capped = capped, dropped = run$dropped, loglik_trace = run$trace * s),
    class = "vm_mix")
}
