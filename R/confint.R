# Confidence intervals of a vm_fit.

#' Confidence intervals for a von Mises fit
#'
#' Wald intervals from the Fisher information. The interval for `mu` is
#' symmetric; the one for `kappa` is formed on the log scale and transformed
#' back, so it stays positive.
#'
#' @param object A [vm_fit()] result.
#' @param parm Parameters: a subset of `c("mu", "kappa")` or their indices;
#'   both by default.
#' @param level The confidence level.
#' @param ... Not used.
#' @return A matrix with one row per parameter and columns for the lower and
#'   upper limits, labelled as by [stats::confint()].
#' @examples
#' confint(vm_fit(wind), level = 0.9)
#' @export
confint.vm_fit <- function(object, parm, level = 0.95, ...) {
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
  a <- (1 - level) / 2
  probs <- c(a, 1 - a)
  z <- stats::qnorm(probs)
  est <- cf[parm]
  se <- sqrt(diag(vcov(object)))[parm]
  ci <- est + outer(se, z)
  k <- parm == "kappa"
  ci[k, ] <- exp(log(est[k]) + outer(se[k] / est[k], z))
  dimnames(ci) <- list(parm, format_percent(probs))
  ci
}

format_percent <- function(probs) {
  paste(format(100 * probs, trim = TRUE, scientific = FALSE, digits = 3), "%")
}
