# TEMPORARY plain-R stand-ins for the native resultant core (R/resultant.R on
# the fitting branch), with the same signatures and results. Delete this file
# once the native versions are merged.

vm_resultant <- function(y, weights = NULL, group = NULL, ngroups = 1L,
                         threads = 1L, call = sys.call(-1L)) {
  if (is.null(group)) group <- rep_len(1L, length(y))
  w <- if (is.null(weights)) rep_len(1, length(y)) else as.double(weights)
  miss <- is.na(y)
  keep <- !miss
  g <- group[keep]
  agg <- rowsum(suppressWarnings(cbind(w[keep], w[keep] * cos(y[keep]),
                                       w[keep] * sin(y[keep]))),
                g, reorder = TRUE)
  out <- matrix(0, ngroups, 3L)
  out[as.integer(rownames(agg)), ] <- agg
  pos <- keep & w > 0
  lo <- hi <- rep(NA_real_, ngroups)
  if (any(pos)) {
    lo[sort(unique(group[pos]))] <- tapply(y[pos], group[pos], min)
    hi[sort(unique(group[pos]))] <- tapply(y[pos], group[pos], max)
  }
  list(n = out[, 1L], C = out[, 2L], S = out[, 3L],
       n_missing = as.double(tabulate(group[miss], ngroups)),
       distinct = !is.na(lo) & hi > lo,
       n_kept = as.double(tabulate(g, ngroups)))
}

vm_dispersion <- function(y, ref, weights = NULL, group = NULL, ngroups = 1L,
                          threads = 1L) {
  if (is.null(group)) group <- rep_len(1L, length(y))
  w <- if (is.null(weights)) rep_len(1, length(y)) else as.double(weights)
  keep <- !is.na(y)
  s <- sin((y - ref[group]) / 2)
  d <- rowsum(w[keep] * 2 * s[keep]^2, group[keep], reorder = TRUE)
  out <- numeric(ngroups)
  out[as.integer(rownames(d))] <- d[, 1L]
  out
}

fit_from_stats <- function(n, C, S, disp = NULL, distinct = NULL) {
  mu <- atan2(S, C)
  omr <- 1 - sqrt(C * C + S * S) / n
  if (!is.null(disp)) {
    given <- !is.na(disp)
    omr[given] <- disp[given] / n[given]
  }
  ok <- !is.na(omr) & n > 0 & omr > 0 &
    (if (is.null(distinct)) n >= 2 else distinct)
  omr[!ok] <- NA_real_
  mu[!ok] <- NA_real_
  rbar <- 1 - omr
  kappa <- rep(NA_real_, length(n))
  kappa[ok] <- solve_kappa(pmin(pmax(rbar[ok], 0), 1))
  tight <- ok & omr < 1e-8
  if (any(tight)) {
    k <- 1 / (2 * omr[tight])
    for (i in 1:6) {
      k <- k + (bessel_one_minus_a1(k) - omr[tight]) / bessel_a1_deriv(k)
    }
    kappa[tight] <- k
  }
  a <- ad <- rep(NA_real_, length(n))
  a[ok] <- bessel_a1(kappa[ok])
  ad[ok] <- bessel_a1_deriv(kappa[ok])
  log_i0e <- ifelse(!is.na(kappa) & kappa > 1e8,
                    -0.5 * log(2 * pi * kappa) + log1p(1 / (8 * kappa)),
                    suppressWarnings(log(besselI(kappa, 0, TRUE))))
  loglik <- n * (-kappa * omr - log(2 * pi) - log_i0e)
  list(mu = mu, kappa = kappa, rbar = rbar, one_minus_rbar = omr,
       loglik = loglik, se_mu = 1 / sqrt(n * kappa * a),
       se_kappa = 1 / sqrt(n * ad),
       score_mu = kappa * (S * cos(mu) - C * sin(mu)),
       score_kappa = C * cos(mu) + S * sin(mu) - n * a)
}
