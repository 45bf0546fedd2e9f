# Accessors, printing and summaries of a vm_fit.

#' @export
coef.vm_fit <- function(object, ...) object$coefficients

#' @export
vcov.vm_fit <- function(object, ...) object$vcov

#' @export
nobs.vm_fit <- function(object, ...) object$nobs

#' @export
logLik.vm_fit <- function(object, ...) {
  structure(object$loglik, df = 2L, nobs = object$nobs, class = "logLik")
}

# Each number formatted on its own, keeping names, dim and dimnames: one
# tiny or huge value (a mean direction at rounding noise from 0, say) must
# not push its neighbours into scientific notation.
format_each <- function(x, digits) {
  out <- vapply(as.vector(x), format, "", digits = digits)
  attributes(out) <- attributes(x)[c("names", "dim", "dimnames")]
  out
}

# How an interval was made, as its prints name it.
interval_label <- function(method) {
  c(profile = "Profile-likelihood", wald = "Wald",
    bootstrap = "Bootstrap-calibrated profile-likelihood")[[method]]
}

# confint()'s matrix, labelled with the method that made it. It stays a
# matrix for everything that takes one.
interval_table <- function(ci, method) {
  structure(ci, method = method, class = c("vm_confint", "matrix", "array"))
}

#' @export
print.vm_confint <- function(x, ...) {
  cat(interval_label(attr(x, "method")), "intervals\n")
  print(matrix(unclass(x), nrow(x), dimnames = dimnames(x)), ...)
  invisible(x)
}

# Rows of an interval table are still intervals made by the same method.
#' @export
`[.vm_confint` <- function(x, ...) {
  out <- NextMethod()
  if (is.matrix(out) && ncol(out) == ncol(x)) {
    out <- interval_table(out, attr(x, "method"))
  }
  out
}

#' @export
print.vm_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  print_call(x$call)
  cat("von Mises fit to ", x$nobs, " angles ", describe_conv(conventions_of(x)),
      "\n", sep = "")
  print.default(format_each(coef(x), digits), print.gap = 2L, quote = FALSE,
                right = TRUE)
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat("\n")
  invisible(x)
}

#' Summary of a von Mises fit
#'
#' Estimates with their standard errors, Wald intervals (the print says so:
#' [confint.vm_fit()] gives profile-likelihood ones by default), the
#' log-likelihood,
#' and the Rayleigh test of uniformity: when it does not reject uniformity
#' at the 5% level (p > 0.05) the summary says so, since the mean direction
#' of a nearly uniform sample is then poorly determined whatever its
#' standard error says.
#'
#' The `z value` column is the estimate over its standard error for
#' `kappa` (how many standard errors it lies from 0; as `kappa = 0` lies on
#' the boundary, the test of uniformity is the Rayleigh test shown below, not
#' this ratio). It is `NA` for `mu`: the zero of the angles is arbitrary, so
#' `mu / se` tests nothing.
#'
#' @param object A [vm_fit()] result.
#' @param level Confidence level of the Wald intervals
#'   (`confint(object, level = level, method = "wald")`).
#' @param x A `summary.vm_fit` object.
#' @param digits Significant digits to print.
#' @param ... Not used.
#' @return `summary()` returns an object of class `summary.vm_fit`: a list
#'   with `coefficients` (a matrix of estimates, standard errors, z values
#'   and the interval limits; `mu` and its interval in the units of the
#'   data), `level`, `loglik`, `nobs`, `mean_resultant_length`, `rayleigh`
#'   (the statistic \eqn{n\bar R^2}{n Rbar^2} and the p-value of
#'   [rayleigh_test()]; with weights \eqn{n}{n} is the total weight, rounded
#'   to a whole number for the p-value), `score` (the
#'   gradient of the log-likelihood at the estimate, a convergence check),
#'   `conventions`, `na.action` and `call`.
#' @examples
#' summary(vm_fit(wind))
#' set.seed(3)
#' summary(vm_fit(runif(20, -pi, pi)))   # mean direction poorly determined
#' @export
summary.vm_fit <- function(object, level = 0.95, ...) {
  cf <- coef(object)
  se <- fit_se(object)
  z <- c(mu = NA_real_, kappa = cf[["kappa"]] / se[["kappa"]])
  ci <- unclass(confint(object, level = level, method = "wald"))
  tab <- cbind(Estimate = cf, `Std. Error` = se, `z value` = z, ci)
  n <- object$nobs
  rbar <- object$mean_resultant_length
  rayleigh <- c(statistic = n * rbar^2, p.value = rayleigh_pvalue(n, rbar))
  structure(list(coefficients = tab, level = level, loglik = object$loglik,
                 nobs = n, mean_resultant_length = rbar, rayleigh = rayleigh,
                 score = object$score, conventions = conventions_of(object),
                 na.action = object$na.action, call = object$call),
            class = "summary.vm_fit")
}

#' @rdname summary.vm_fit
#' @export
print.summary.vm_fit <- function(x, digits = max(3L, getOption("digits") - 3L),
                                 ...) {
  digits <- check_digits(digits)
  print_call(x$call)
  cat("von Mises maximum-likelihood fit, ", describe_conv(x$conventions),
      "\n\n", sep = "")
  tab <- x$coefficients
  shown <- format_each(tab, digits)
  shown[is.na(tab)] <- ""
  print.default(shown, quote = FALSE, right = TRUE)
  # confint() gives profile-likelihood intervals by default: say which these
  # are, so the two are not taken for one.
  cat(sprintf(paste0(
    "%s%% intervals: Wald, estimate -+ %s standard errors (kappa's on the ",
    "log scale);\nconfint() gives profile-likelihood ones, which cover ",
    "better in small samples.\n"),
    format(100 * x$level), format(stats::qnorm((1 + x$level) / 2),
                                  digits = 3L)))
  cat("\n")
  # nobs is a total weight with weights, not always whole.
  cat(sprintf("Log-likelihood: %s on 2 df, %s angles\n",
              format(x$loglik, digits = digits + 2L), format(x$nobs)))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat(sprintf("Mean resultant length: %s\n",
              format(x$mean_resultant_length, digits = digits)))
  cat(sprintf("Rayleigh test of uniformity: n Rbar^2 = %s, p-value %s\n",
              format(x$rayleigh[["statistic"]], digits = digits),
              format.pval(x$rayleigh[["p.value"]], digits = 3L)))
  if (x$rayleigh[["p.value"]] > 0.05) {
    cat("Note: the sample does not reject uniformity (Rayleigh p > 0.05):\n",
        "the mean direction is poorly determined, more than its standard ",
        "error says.\n", sep = "")
  }
  cat(sprintf("Score at the estimate: mu %s, kappa %s\n",
              format(x$score[["mu"]], digits = 3L),
              format(x$score[["kappa"]], digits = 3L)))
  cat("\n")
  invisible(x)
}

#' Residuals and fitted values of a von Mises fit
#'
#' A von Mises fit has one location, so the fitted value of every angle is
#' the mean direction, and its residual is the signed circular difference
#' from it, reduced into half a turn either side (\eqn{(-\pi, \pi]}{(-pi,
#' pi]} in radians, \eqn{(-180, 180]} in degrees), in the units and rotation
#' of the data. With `na.action = na.exclude` in the fit, missing angles give
#' `NA` in place.
#'
#' @param object A [vm_fit()] result.
#' @param type Only `"angle"`, the signed circular difference.
#' @param ... Not used.
#' @return A numeric vector, one value per angle (named when the data were).
#' @examples
#' fit <- vm_fit(c(350, 5, 10, 355, 0, 20), units = "degrees")
#' residuals(fit)
#' fitted(fit)
#' @export
residuals.vm_fit <- function(object, type = "angle", ...) {
  if (!identical(type, "angle")) {
    arg_error("'type' must be \"angle\": a von Mises fit has only angular residuals",
              sys.call())
  }
  conv <- conventions_of(object)
  half <- full_turn(conv) / 2
  d <- from_internal(object$y, conv) - object$coefficients[["mu"]]
  stats::naresid(object$na.action, half - (half - d) %% (2 * half))
}

#' @rdname residuals.vm_fit
#' @export
fitted.vm_fit <- function(object, ...) {
  stats::naresid(object$na.action,
                 rep(object$coefficients[["mu"]], length(object$y)))
}

#' Simulate samples from a von Mises fit
#'
#' Draws `nsim` samples of the fitted size (with frequency weights, their
#' total) from the fitted von Mises distribution, the [stats::simulate()]
#' method for [vm_fit()] results.
#'
#' @param object A [vm_fit()] result.
#' @param nsim Number of samples, a whole number `>= 1`: at most
#'   `.Machine$integer.max`, and at most \eqn{2^{52}}{2^52} draws in all.
#' @param seed `NULL`, or a seed for [set.seed()], used for these draws only
#'   (the random number generator's state is restored afterwards), as in
#'   [stats::simulate()].
#' @param ... Not used.
#' @return A data frame with one column of angles per sample (`sim_1`,
#'   `sim_2`, ...) and one row per angle of the fit, with attribute `"seed"`.
#'   The angles are plain numbers in the fit's units and conventions, in
#'   half a turn either side of 0 (\eqn{(-\pi, \pi]}{(-pi, pi]} in radians,
#'   \eqn{(-180, 180]} in degrees, \eqn{(-12, 12]} in hours) whatever the
#'   range of the fitted `mu`, unless a `circular` object's `modulo` of
#'   `"2pi"` asks for \eqn{[0, \mathrm{turn})}{[0, turn)}. The attribute is
#'   the seed and generator kinds when `seed` is given, else the value of
#'   `.Random.seed` before the draws.
#' @examples
#' fit <- vm_fit(wind)
#' sims <- simulate(fit, nsim = 3, seed = 1)
#' dim(sims)
#' sapply(sims, function(y) coef(vm_fit(y))[["kappa"]])
#' @importFrom stats simulate
#' @export
simulate.vm_fit <- function(object, nsim = 1, seed = NULL, ...) {
  cf <- coef(object)
  n <- sample_size(object, sys.call())
  nsim <- check_nsim(nsim, n)
  conv <- conventions_of(object)
  simulated_frame(seed, nsim, function() {
    # In double: n * nsim may pass the integer range.
    draws <- draw_vm(as.double(n) * nsim, param_in(cf[["mu"]], conv), cf[["kappa"]],
                     getOption("vanomir.threads", 1L))
    draws <- angles_out(draws, conv, circular = FALSE)
    dim(draws) <- c(n, nsim)
    as.data.frame(draws)
  })
}
