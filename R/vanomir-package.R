#' vanomir: fast von Mises distribution tools for circular data
#'
#' Density, log-likelihood, score, random generation and maximum-likelihood
#' fitting for the von Mises distribution, with a multi-threaded C++ core, and
#' numerics for its concentration parameter.
#'
#' @keywords internal
#' @useDynLib vanomir, .registration = TRUE
#' @importFrom stats coef confint fitted logLik nobs predict residuals simulate
#'   vcov
"_PACKAGE"
