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
#'   pi}.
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
    ci <- wald_interval(cf, sqrt(diag(vcov(object))), parm, probs)
  } else {
    B <- check_replicates(B)
    threads <- check_threads(threads)
    n <- object$nobs
    rbar <- object$mean_resultant_length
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
      delta <- profile_half_width_mu(n, rbar, q[["mu"]])
      limits["mu", ] <- cf[["mu"]] + c(-1, 1) * difference_out(delta, conv)
    }
    if ("kappa" %in% parm) {
      limits["kappa", ] <- profile_interval_kappa(n, rbar, q[["kappa"]])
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

# The log-likelihood per angle at concentration k, maximised over mu, for a
# mean resultant length rbar, less n * log(2 pi):
#   k rbar - log I0(k) = -k (1 - rbar) - log(I0(k) exp(-k)).
profile_kappa_loglik <- function(k, rbar) -k * (1 - rbar) - log_bessel_i0e(k)

# The same maximised over k too: a function of the mean cosine c alone, 0 for
# c <= 0.
profile_max <- function(c) {
  out <- numeric(length(c))
  pos <- c > 0
  out[pos] <- profile_kappa_loglik(solve_kappa(pmin(c[pos], 1)), c[pos])
  out
}

# {kappa : 2 n (l(kappahat) - l(kappa)) <= q}.
profile_interval_kappa <- function(n, rbar, q) {
  khat <- solve_kappa(rbar)
  lmax <- profile_kappa_loglik(khat, rbar)
  drop <- function(logk) {
    2 * n * (lmax - profile_kappa_loglik(exp(logk), rbar)) - q
  }
  lower <- if (khat == 0 || 2 * n * lmax <= q) {
    0
  } else {
    lo <- log(khat) - 1
    while (drop(lo) < 0) lo <- lo - 1 - abs(lo)
    exp(stats::uniroot(drop, c(lo, log(khat)), tol = 1e-12)$root)
  }
  start <- if (khat > 0) log(khat) else -700
  hi <- start + 1
  while (drop(hi) < 0) hi <- hi + 1
  upper <- exp(stats::uniroot(drop, c(start, hi), tol = 1e-12)$root)
  c(lower, upper)
}

# {mu : 2 n (l(muhat) - l_p(mu)) <= q} is muhat -+ delta, as l_p(mu)
# depends on rbar cos(mu - muhat) only; delta = pi when it is the whole
# circle.
profile_half_width_mu <- function(n, rbar, q) {
  target <- profile_max(rbar) - q / (2 * n)
  if (target <= 0) return(pi)
  # 1 - rbar cos(delta), without cancellation when both are near 1.
  f <- function(delta) {
    b <- (1 - rbar) + 2 * rbar * sin(delta / 2)^2
    profile_max(1 - b) - target
  }
  stats::uniroot(f, c(0, pi / 2), tol = 1e-13)$root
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
    rb <- fb$rbar
    mub <- fb$mu
    lmax <- profile_max(rb)
    i <- done + seq_len(m)
    out[i, "mu"] <- 2 * n * (lmax - profile_max(rb * cos(mub - mu)))
    out[i, "kappa"] <- 2 * n * (lmax - profile_kappa_loglik(kappa, rb))
    done <- done + m
  }
  pmax(out, 0)
}
