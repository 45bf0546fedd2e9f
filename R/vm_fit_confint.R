# Confidence intervals of a vm_fit.

#' Confidence intervals for a von Mises fit
#'
#' Three kinds of interval for the mean direction and the concentration.
#'
#' * `"profile"` (the default): the profile-likelihood interval, the
#'   parameter values that a likelihood-ratio test at level `1 - level` does
#'   not reject (\eqn{\chi^2_1}{chi-squared(1)} calibration). The profile
#'   log-likelihood depends on the data only through the number of angles,
#'   the mean direction and the mean resultant length \eqn{\bar R}{Rbar}:
#'   for \eqn{\kappa}{kappa} it is \eqn{n(\kappa\bar R - \log
#'   I_0(\kappa))}{n (kappa Rbar - log I0(kappa))}, and for \eqn{\mu}{mu} it
#'   is the same maximum over \eqn{\kappa}{kappa} with \eqn{\bar R}{Rbar}
#'   replaced by \eqn{\bar R\cos(\mu - \hat\mu)}{Rbar cos(mu - muhat)}. The
#'   lower limit for `kappa` is 0 when \eqn{\kappa = 0}{kappa = 0} (the
#'   uniform distribution) is not rejected; the interval for `mu` is then
#'   possibly the whole circle, returned as \eqn{\hat\mu \pm \pi}{muhat +-
#'   pi}. The profiles are taken in \eqn{1 - \bar R}{1 - Rbar} as the fit
#'   keeps it and their differences from the large-\eqn{\kappa}{kappa}
#'   expansion of \eqn{\log I_0}{log I0}, so the limits keep full relative
#'   precision at any concentration (for two angles \eqn{d}{d} apart, the
#'   lower `kappa` limit tends to \eqn{0.2282358/d^2}{0.2282358 / d^2});
#'   a limit beyond the largest double is `Inf`.
#' * `"wald"`: estimate plus or minus normal quantiles times the standard
#'   error from the Fisher information; symmetric for `mu`, and formed on the
#'   log scale for `kappa` (so it stays positive). These intervals
#'   under-cover in small samples: in 2000 simulated samples of 10 angles
#'   the 95% Wald intervals covered the true value in 89% to 90% of samples
#'   at \eqn{\kappa = 5}{kappa = 5} and in 82% (`mu`) and 85% (`kappa`) at
#'   \eqn{\kappa = 0.5}{kappa = 0.5}; the profile intervals covered 91% to
#'   94%, the bootstrap ones 94% to 96% (`bench/RESULTS.md` has the table).
#' * `"bootstrap"`: the profile-likelihood interval with its threshold taken
#'   from the parametric bootstrap instead of the
#'   \eqn{\chi^2_1}{chi-squared(1)} quantile: `B` samples of the same size are
#'   drawn from the fitted distribution, and the threshold is the `level`
#'   quantile of their likelihood-ratio statistics at the fitted value (a
#'   bootstrap calibration of the likelihood ratio, which corrects its
#'   small-sample error). It draws from R's random number generator, so
#'   [set.seed()] makes it reproducible, whatever `threads` is.
#'
#' @param object A [vm_fit()] result.
#' @param parm Parameters: a subset of `c("mu", "kappa")` or their indices;
#'   both by default.
#' @param level The confidence level.
#' @param method `"profile"`, `"wald"` or `"bootstrap"`.
#' @param B Number of bootstrap samples for `method = "bootstrap"`, from 1
#'   to 1e6.
#' @param threads Number of threads for the bootstrap.
#' @param ... Not used.
#' @return A matrix with one row per parameter and columns for the lower and
#'   upper limits, labelled as by [stats::confint()]; the limits for `mu` are
#'   in the fit's units and conventions, \eqn{\hat\mu \mp \delta}{mu -+
#'   delta} around the fitted direction without reduction (see "Ranges" in
#'   [vanomir-units]). It has class `vm_confint` and attribute `method`
#'   (`"profile"`, `"wald"` or `"bootstrap"`), which its print shows;
#'   selecting rows keeps both.
#' @examples
#' fit <- vm_fit(wind)
#' confint(fit)
#' confint(fit, level = 0.9, method = "wald")
#' set.seed(1)
#' confint(fit, "kappa", method = "bootstrap", B = 199)
#' @export
confint.vm_fit <- function(object, parm, level = 0.95,
                           method = c("profile", "wald", "bootstrap"),
                           B = 999L, threads = getOption("vanomir.threads", 1L),
                           ...) {
  cf <- coef(object)
  if (missing(parm)) parm <- names(cf)
  if (is.numeric(parm)) parm <- names(cf)[parm]
  if (!is.character(parm) || anyNA(parm) || !all(parm %in% names(cf))) {
    arg_error("'parm' must name or index parameters among \"mu\" and \"kappa\"",
              sys.call())
  }
  if (!is.numeric(level) || length(level) != 1L || is.na(level) ||
      level <= 0 || level >= 1) {
    arg_error("'level' must be a single number in (0, 1)", sys.call())
  }
  method <- check_choice(method, "method")
  a <- (1 - level) / 2
  probs <- c(a, 1 - a)
  if (method == "wald") {
    ci <- wald_interval(cf, fit_se(object), parm, probs)
  } else {
    B <- check_replicates(B)
    threads <- check_threads(threads)
    n <- object$nobs
    om <- one_minus_rbar_of(object)
    conv <- conventions_of(object)
    q <- if (method == "profile") {
      rep(stats::qchisq(level, 1), 2L)
    } else {
      mu <- param_in(cf[["mu"]], conv)
      lr <- bootstrap_lr(sample_size(object, sys.call()), mu, cf[["kappa"]], B,
                         threads)
      apply(lr, 2L, stats::quantile, probs = level, names = FALSE, type = 6)
    }
    names(q) <- c("mu", "kappa")
    # Each parameter once, however often parm names it.
    limits <- matrix(NA_real_, 2L, 2L, dimnames = list(c("mu", "kappa"), NULL))
    if ("mu" %in% parm) {
      # mu -+ delta in the fit's units (a clockwise axis only swaps the ends).
      delta <- profile_half_width_mu(n, om, q[["mu"]])
      limits["mu", ] <- cf[["mu"]] + c(-1, 1) * difference_out(delta, conv)
    }
    if ("kappa" %in% parm) {
      limits["kappa", ] <- profile_interval_kappa(n, om, q[["kappa"]])
    }
    ci <- limits[parm, , drop = FALSE]
  }
  dimnames(ci) <- list(parm, format_percent(probs))
  interval_table(ci, method)
}

wald_interval <- function(cf, se, parm, probs) {
  z <- stats::qnorm(probs)
  est <- cf[parm]
  se <- se[parm]
  ci <- est + outer(se, z)
  k <- parm == "kappa"
  ci[k, ] <- exp(log(est[k]) + outer(se[k] / est[k], z))
  ci
}

# The profile log-likelihoods per angle, less log(2 pi), in terms of
# om = 1 - Rbar (the fit's own, accurate where Rbar rounds to 1): for kappa,
#   l(k) = k Rbar - log I0(k) = -k om - log(I0(k) e^-k),
# and for mu its maximum over k, M(b) = max_k (-k b - log(I0(k) e^-k)), with
# b = 1 - Rbar cos(mu - muhat) in place of om.
profile_kappa_loglik <- function(k, om) -k * om - log_bessel_i0e(k)

# M(b), a function of b alone: 0 for b >= 1 (a mean cosine <= 0).
profile_max <- function(b) {
  out <- numeric(length(b))
  pos <- b < 1
  k <- solve_kappa_one_minus(b[pos])
  out[pos] <- -k * b[pos] - log_bessel_i0e(k)
  out
}

# Above this concentration log(I0(k) e^-k) is -log(2 pi k) / 2 plus the tail
# below, as in log_bessel_i0e(): differences of it are then taken from the
# expansion, without the cancellation of two values near -log(2 pi k) / 2.
profile_large_kappa <- 1e5

# log(I0(k) e^-k sqrt(2 pi k)) from u = 1 / k, by the Hankel expansion
# 1 + u / 8 + 9 u^2 / 128 + 225 u^3 / 3072 (the next term is below 1e-21
# relative for k > 1e5).
log_i0_tail <- function(u) log1p(u * (1 / 8 + u * (9 / 128 + u * (225 / 3072))))

# l(khat) - l(khat e^t) per angle, for khat > 0 the maximum-likelihood
# concentration of om: om khat (e^t - 1) plus the difference of the log
# Bessel terms, taken from the expansion when both concentrations are
# large, so that it keeps its precision however large khat is (and even
# where khat e^t overflows).
profile_kappa_drop <- function(t, khat, om) {
  k <- khat * exp(t)
  lin <- om * khat * expm1(t)
  if (khat > profile_large_kappa && k > profile_large_kappa) {
    lin - t / 2 + log_i0_tail(exp(-t) / khat) - log_i0_tail(1 / khat)
  } else {
    lin + log_bessel_i0e(k) - log_bessel_i0e(khat)
  }
}

# M(om) - M(b) for om <= b < 1, khat the concentration of om, in the same
# way: k b - khat om is a difference of two numbers near 1/2 at large
# concentrations, and the log Bessel terms differ by log(khat / k) / 2
# plus their tails.
profile_mu_drop <- function(b, khat, om) {
  k <- solve_kappa_one_minus(b)
  lin <- k * b - khat * om
  if (khat > profile_large_kappa && k > profile_large_kappa) {
    lin + log1p((khat - k) / k) / 2 + log_i0_tail(1 / k) - log_i0_tail(1 / khat)
  } else {
    lin + log_bessel_i0e(k) - log_bessel_i0e(khat)
  }
}

# {kappa : 2 n (l(kappahat) - l(kappa)) <= q}, from n and om = 1 - Rbar.
# The limits are found as khat e^t, t the root of the scaled drop, so that
# they keep full relative precision at any khat; one beyond the largest
# double is Inf.
profile_interval_kappa <- function(n, om, q) {
  khat <- solve_kappa_one_minus(om)
  lmax <- profile_max(om)
  if (!(khat > 0)) {
    # Rbar = 0: the profile falls from k = 0, where it is 0.
    drop0 <- function(logk) 2 * n * -profile_kappa_loglik(exp(logk), om) - q
    hi <- 0
    while (drop0(hi) < 0) hi <- hi + 1
    return(c(0, exp(stats::uniroot(drop0, c(-350, hi), tol = 1e-12)$root)))
  }
  drop <- function(t) 2 * n * profile_kappa_drop(t, khat, om) - q
  lower <- if (2 * n * lmax <= q) {
    0
  } else {
    lo <- -1
    while (drop(lo) < 0) lo <- 2 * lo
    khat * exp(stats::uniroot(drop, c(lo, 0), tol = 1e-12)$root)
  }
  hi <- 1
  while (drop(hi) < 0) hi <- 2 * hi
  upper <- khat * exp(stats::uniroot(drop, c(0, hi), tol = 1e-12)$root)
  c(lower, upper)
}

# {mu : 2 n (l(muhat) - l_p(mu)) <= q} is muhat -+ delta, as l_p(mu)
# depends on b = 1 - Rbar cos(mu - muhat) = om + 2 Rbar sin^2(delta / 2)
# only; delta = pi when it is the whole circle. The root is sought in
# log(log(b / om)), so that its relative precision holds however small
# delta is (about sqrt(om) at large concentrations) and however large n.
profile_half_width_mu <- function(n, om, q) {
  if (2 * n * profile_max(om) <= q) return(pi)
  khat <- solve_kappa_one_minus(om)
  f <- function(y) 2 * n * profile_mu_drop(min(om * exp(exp(y)), 1), khat, om) - q
  # At b = 1 (delta = pi / 2) the drop is all of M(om), past q / (2 n).
  hi <- log(-log(om))
  lo <- min(log(q / n), hi) - 2
  while (f(lo) > 0) lo <- lo - 2
  x <- exp(stats::uniroot(f, c(lo, hi), tol = 1e-12)$root)
  2 * asin(min(sqrt(om * expm1(x) / (2 * (1 - om))), 1))
}

# Likelihood-ratio statistics for mu and for kappa at the true values, of B
# samples of n angles from the von Mises distribution (mu, kappa): a B x 2
# matrix.
bootstrap_lr <- function(n, mu, kappa, B, threads) {
  out <- matrix(NA_real_, B, 2L, dimnames = list(NULL, c("mu", "kappa")))
  per_chunk <- max(1L, min(B, gof_chunk %/% n))
  done <- 0L
  while (done < B) {
    m <- min(per_chunk, B - done)
    fb <- fit_columns(draw_vm(n * m, mu, kappa, threads), n, m, threads)
    omb <- fb$one_minus_rbar
    mub <- fb$mu
    lmax <- profile_max(omb)
    i <- done + seq_len(m)
    # 1 - Rbar cos(d) = om + 2 Rbar sin^2(d / 2), without cancellation.
    b <- omb + 2 * (1 - omb) * sin((mub - mu) / 2)^2
    out[i, "mu"] <- 2 * n * (lmax - profile_max(b))
    out[i, "kappa"] <- 2 * n * (lmax - profile_kappa_loglik(kappa, omb))
    done <- done + m
  }
  pmax(out, 0)
}

# 1 - Rbar of a fit: its statistics keep it without the rounding of Rbar.
one_minus_rbar_of <- function(fit) {
  om <- fit$stats$one_minus_rbar
  if (is.null(om)) 1 - fit$mean_resultant_length else om
}
