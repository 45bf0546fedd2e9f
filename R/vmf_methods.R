# Methods of von Mises-Fisher fits.

#' Methods for von Mises-Fisher fits
#'
#' `print` shows the mean direction, the concentration with its standard
#' error and the confidence cone; `summary` adds a coefficient table;
#' `confint` gives Wald intervals for the components of the mean direction
#' and, on the log scale (so that they stay positive), for the
#' concentration, with the semi-angle of the confidence cone about the mean
#' direction as the attribute `cone` (radians); `simulate` draws new samples
#' of the fit's size from it ([rvmf()]).
#'
#' @param x,object A `vmf_fit`.
#' @param digits Significant digits to print.
#' @param parm Coefficients for `confint` (names or positions; all by
#'   default).
#' @param level Confidence level.
#' @param nsim Number of samples to simulate.
#' @param seed `NULL`, or a seed for [set.seed()] used for the draws only.
#' @param conf.int,conf.level For `tidy`: whether to add confidence limits,
#'   and their level.
#' @param ... Unused.
#' @return `coef`: the named vector of the components of \eqn{\hat\mu}{mu}
#'   and `kappa`. `confint`: a matrix with a row per coefficient. `simulate`:
#'   a list of `nsim` matrices (`sim_1`, ...), with the attribute `seed`.
#'   `tidy`, `glance`: data frames.
#' @name vmf_fit_methods
#' @examples
#' lat <- quakes$lat * pi / 180
#' lon <- quakes$long * pi / 180
#' x <- cbind(X = cos(lat) * cos(lon), Y = cos(lat) * sin(lon), Z = sin(lat))
#' fit <- vmf_fit(x)
#' summary(fit)
#' confint(fit, level = 0.9)
#' AIC(fit)
#' tidy(fit)
#' glance(fit)
#' s <- simulate(fit, nsim = 2, seed = 1)
#' dim(s$sim_1)
NULL

#' @rdname vmf_fit_methods
#' @export
print.vmf_fit <- function(x, digits = NULL, ...) {
  digits <- check_digits(digits)
  cat(sprintf("von Mises-Fisher fit in d = %d, n = %s%s\n", x$d,
              format(x$nobs, digits = digits),
              if (x$n_missing > 0) sprintf(" (%s rows with NA dropped)",
                                           format(x$n_missing)) else ""))
  cat("mean direction:\n")
  print(signif(x$mu, digits))
  cat(sprintf("kappa: %s (s.e. %s)\n", format(x$kappa, digits = digits),
              format(x$se_kappa, digits = digits)))
  cat(sprintf("95%% confidence cone about the mean direction: %s degrees\n",
              format(x$cone * 180 / pi, digits = digits)))
  invisible(x)
}

#' @rdname vmf_fit_methods
#' @export
summary.vmf_fit <- function(object, level = 0.95, ...) {
  est <- coef(object)
  se <- sqrt(diag(object$vcov))
  ci <- confint(object, level = level)
  tab <- cbind(Estimate = est, `Std. Error` = se, ci)
  out <- list(coefficients = tab, loglik = object$loglik, nobs = object$nobs,
              d = object$d, cone = attr(ci, "cone"), level = level,
              mean_resultant_length = object$mean_resultant_length)
  class(out) <- "summary.vmf_fit"
  out
}

#' @rdname vmf_fit_methods
#' @export
print.summary.vmf_fit <- function(x, digits = NULL, ...) {
  digits <- check_digits(digits)
  cat(sprintf("von Mises-Fisher fit in d = %d, n = %s\n\n", x$d,
              format(x$nobs)))
  print(signif(x$coefficients, digits))
  cat(sprintf("\nmean resultant length: %s\n",
              format(x$mean_resultant_length, digits = digits)))
  cat(sprintf("%s%% confidence cone: %s degrees\n", format(100 * x$level),
              format(x$cone * 180 / pi, digits = digits)))
  cat(sprintf("log-likelihood: %s\n", format(x$loglik, digits = digits)))
  invisible(x)
}

#' @rdname vmf_fit_methods
#' @export
coef.vmf_fit <- function(object, ...) object$coefficients

#' @rdname vmf_fit_methods
#' @export
vcov.vmf_fit <- function(object, ...) object$vcov

#' @rdname vmf_fit_methods
#' @export
logLik.vmf_fit <- function(object, ...) {
  # The mean direction has d - 1 free parameters, the concentration one.
  structure(object$loglik, df = object$d, nobs = object$nobs,
            class = "logLik")
}

#' @rdname vmf_fit_methods
#' @export
nobs.vmf_fit <- function(object, ...) object$nobs

#' @rdname vmf_fit_methods
#' @export
confint.vmf_fit <- function(object, parm, level = 0.95, ...) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) ||
      level <= 0 || level >= 1) {
    arg_error("'level' must be a single number in (0, 1)", sys.call())
  }
  cf <- coef(object)
  d <- object$d
  z <- stats::qnorm((1 + level) / 2)
  se <- sqrt(diag(object$vcov))
  lo <- cf - z * se
  hi <- cf + z * se
  k <- object$kappa
  rel <- object$se_kappa / k
  lo[d + 1L] <- k * exp(-z * rel)
  hi[d + 1L] <- k * exp(z * rel)
  pct <- paste(format(100 * c(1 - level, 1 + level) / 2, trim = TRUE,
                      scientific = FALSE, digits = 3), "%")
  out <- cbind(lo, hi)
  dimnames(out) <- list(names(cf), pct)
  if (!missing(parm)) out <- out[parm, , drop = FALSE]
  attr(out, "cone") <- vmf_cone(level, d, object$mu_var)
  out
}

#' @rdname vmf_fit_methods
#' @export
simulate.vmf_fit <- function(object, nsim = 1, seed = NULL, ...) {
  nsim <- check_whole(nsim, "nsim", 1L)
  n <- round(object$stats$n_rows)
  simulated_frame(seed, nsim, function() {
    lapply(seq_len(nsim), function(i) rvmf(n, object$mu, object$kappa))
  })
}

#' @rdname vmf_fit_methods
#' @export
tidy.vmf_fit <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  check_true_false(conf.int, "conf.int")
  cf <- coef(x)
  out <- data.frame(term = names(cf), estimate = unname(cf),
                    std.error = unname(sqrt(diag(x$vcov))), row.names = NULL)
  if (conf.int) {
    ci <- confint(x, level = conf.level)
    out$conf.low <- unname(ci[, 1L])
    out$conf.high <- unname(ci[, 2L])
  }
  out
}

#' @rdname vmf_fit_methods
#' @export
glance.vmf_fit <- function(x, ...) {
  ll <- logLik(x)
  data.frame(nobs = x$nobs, d = x$d, kappa = x$kappa,
             mean_resultant_length = x$mean_resultant_length,
             cone_degrees = x$cone * 180 / pi, logLik = as.numeric(ll),
             AIC = stats::AIC(ll), BIC = stats::BIC(ll))
}

#' @rdname vmf_fit_methods
#' @export
print.vmf_fit_grouped <- function(x, digits = NULL, ...) {
  digits <- check_digits(digits)
  keys <- attr(x, "keys")
  tab <- do.call(rbind, lapply(x, function(f) {
    data.frame(as.list(signif(coef(f), digits)), nobs = f$nobs,
               check.names = FALSE)
  }))
  cat(sprintf("von Mises-Fisher fits of %d groups\n", length(x)))
  print(cbind(keys, tab), row.names = FALSE)
  invisible(x)
}
