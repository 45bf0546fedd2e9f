# The sufficient statistics of the von Mises model, and the fit from them:
# the internal interface that vm_fit() and the grouped fits build on.

# In memory (vm_fit(), vm_stats(), the bootstrap refits), a sample whose
# 1 - Rbar from the first pass is below this gets a second pass over its
# angles, vm_dispersion(), for an accurate 1 - Rbar. Above it, 1 - Rbar from
# sqrt(C^2 + S^2) / n has a relative error below about 1e-9 (its absolute
# error is a few eps), far inside the sampling error of any such fit. (A
# database table has its own threshold, db_second_query_below.)
second_pass_below <- 1e-6

# Per group, one pass over y: the total weight n (the count without
# weights), C = sum(w cos y), S = sum(w sin y), with compensated sums in fixed
# blocks (the same bits for every thread count). NA and NaN angles are
# dropped as na.rm does and counted in n_missing; an infinite angle makes its
# group's C and S NaN. Also returns `distinct` (the group holds two or more
# different angles of positive weight) and `n_kept` (angles kept, whatever
# their weight), each a vector of length ngroups.
#
# weights: NULL or frequency weights as long as y, finite and >= 0 (checked
# in the same pass: an error names 'weights'). group: NULL or integer codes
# 1..ngroups as long as y (a factor is taken by its codes; any other code is
# an error).
#
# The list also holds lo and hi (the least and greatest non-missing angle of
# the whole vector; Inf and -Inf if none) and, ungrouped, first_missing (the
# position of the first missing angle, 0 if none). `warn`: NULL or a function of that list, called
# before any error about the weights (the degrees warning comes first).
# Attributes of y and weights are ignored: the pass reads their values in
# place.
vm_resultant <- function(y, weights = NULL, group = NULL, ngroups = 1L,
                         threads = 1L, call = sys.call(-1L), warn = NULL) {
  if (!is.double(y)) y <- as.double(y)
  weights <- check_weights(weights, length(y), values = FALSE, call = call)
  if (!is.null(weights) && !is.double(weights)) weights <- as.double(weights)
  if (!is.null(group)) {
    # A factor's codes are read in place.
    if (typeof(group) != "integer") group <- as.integer(group)
    if (length(group) != length(y)) {
      arg_error(sprintf("'group' must have the length of 'y' (%.0f), not %.0f",
                        length(y), length(group)), call)
    }
  }
  ngroups <- as.integer(ngroups)
  threads <- as.integer(threads)
  st <- native_resultant(y, weights, group, ngroups, threads)
  if (!is.null(warn)) warn(st)
  if (st$bad_weights > 0) weights_error(call)
  if (st$bad_groups > 0) {
    arg_error(sprintf("'group' must hold codes from 1 to %d, with no NA",
                      ngroups), call)
  }
  if (is.null(group)) st[c("n", "C", "S", "n_missing", "distinct", "n_kept", "lo", "hi", "first_missing")]
  else st[c("n", "C", "S", "n_missing", "distinct", "n_kept", "lo", "hi")]
}

# The angles a fit keeps, plain: y itself when it has neither missing values
# nor attributes, else a view of it without them that copies only when its
# data are asked for (short vectors are copied at once).
kept_angles <- function(y, n_missing) {
  if (n_missing == 0 && is.null(attributes(y))) return(y)
  if (length(y) < 4096L) {
    y <- as.vector(y[!is.na(y)], "double")
    attributes(y) <- NULL
    return(y)
  }
  native_kept_view(y, as.double(n_missing))
}

# Per group g, sum(w 2 sin^2((y - ref[g]) / 2)) over its non-missing angles:
# with ref the mean direction, n (1 - Rbar) without the cancellation of
# 1 - sqrt(C^2 + S^2) / n. Weights and codes as for vm_resultant() (and
# checked there: call that first).
vm_dispersion <- function(y, ref, weights = NULL, group = NULL, ngroups = 1L,
                          threads = 1L) {
  if (!is.double(y)) y <- as.double(y)
  if (!is.null(weights) && !is.double(weights)) weights <- as.double(weights)
  if (!is.null(group) && typeof(group) != "integer") group <- as.integer(group)
  threads <- as.integer(threads)
  native_dispersion(y, as.double(ref), weights, group, as.integer(ngroups),
                    threads)
}

# The maximum-likelihood fit of each group from its statistics (vectors over
# groups): n the total weight, C and S the weighted sums of cos and sin,
# disp (optional; NA where not computed) the dispersion sum about
# atan2(S, C) from vm_dispersion(), used for 1 - Rbar where given, and
# distinct (optional) whether the group holds two different angles.
#
# Returns a list of vectors: mu, kappa, rbar, one_minus_rbar, loglik, se_mu,
# se_kappa, score_mu, score_kappa (the gradient of the log-likelihood at the
# estimate: zero up to rounding). A group that cannot be fitted (no positive
# weight, fewer than two distinct angles -- known from `distinct`, else taken
# as n < 2 or 1 - Rbar = 0 -- or statistics that are not finite) gets NA
# throughout but for its mu and rbar where those exist; the caller decides
# whether that is an error.
fit_from_stats <- function(n, C, S, disp = NULL, distinct = NULL) {
  n <- as.double(n)
  C <- as.double(C)
  S <- as.double(S)
  if (length(n) == 1L && length(C) == 1L && length(S) == 1L &&
      is.finite(n) && n > 0 && is.finite(C) && is.finite(S) &&
      (is.null(disp) || length(disp) == 1L) &&
      (is.null(distinct) || (length(distinct) == 1L && !is.na(distinct)))) {
    return(fit_one(n, C, S, if (is.null(disp)) NULL else as.double(disp),
                   distinct))
  }
  mu <- atan2(S, C)
  # |(C, S)| without overflow or underflow of the squares.
  m <- pmax(abs(C), abs(S))
  len <- ifelse(m > 0, m * sqrt((C / m)^2 + (S / m)^2), 0)
  rbar <- pmin(len / n, 1)
  om <- 1 - rbar
  if (!is.null(disp)) {
    disp <- as.double(disp)
    use <- !is.na(disp)
    om[use] <- pmin(pmax(disp[use] / n[use], 0), 1)
    rbar[use] <- 1 - om[use]
  }
  ok <- is.finite(n) & n > 0 & is.finite(C) & is.finite(S) & !is.na(om)
  ok <- ok & if (is.null(distinct)) n >= 2 & om > 0 else distinct & om > 0
  na <- rep(NA_real_, length(n))
  kappa <- na
  kappa[ok] <- solve_kappa_one_minus(om[ok])
  ok <- ok & is.finite(kappa)
  kappa[!ok] <- NA_real_
  k <- kappa[ok]
  nn <- n[ok]
  loglik <- se_mu <- se_kappa <- score_mu <- score_kappa <- na
  # n (kappa Rbar - log(2 pi I0(kappa))), with I0 e^-kappa scaled.
  bp <- bessel_a1_parts(k)
  loglik[ok] <- loglik_from_stats(k, nn, om[ok], bp$log_i0e)
  se_mu[ok] <- se_mu_from_stats(k, nn, bp$a1)
  se_kappa[ok] <- se_kappa_from_stats(k, nn)
  mu_ok <- mu[ok]
  score_mu[ok] <- k * (S[ok] * cos(mu_ok) - C[ok] * sin(mu_ok))
  score_kappa[ok] <- score_kappa_from_stats(k, nn, om[ok], bp$one_minus_a1)
  mu[!is.finite(n) | !(n > 0) | !is.finite(C) | !is.finite(S)] <- NA_real_
  list(mu = mu, kappa = kappa, rbar = rbar, one_minus_rbar = om,
       loglik = loglik, se_mu = se_mu, se_kappa = se_kappa,
       score_mu = score_mu, score_kappa = score_kappa)
}

# The log-likelihood of n angles (total weight) with 1 - Rbar = om at the
# concentration k, maximised over mu: n (k Rbar - log(2 pi I0(k))), with
# I0 e^-k scaled and k om (near 1/2 at large k) formed first, so that nothing
# overflows.
loglik_from_stats <- function(k, n, om, log_i0e = log_bessel_i0e(k)) {
  -n * (k * om + log_2pi + log_i0e)
}

# Its derivative in k: n (A(k) - Rbar), from 1 - A(k) without cancellation.
score_kappa_from_stats <- function(k, n, om, one_minus_a1 = bessel_one_minus_a1(k)) {
  n * (one_minus_a1 - om)
}
