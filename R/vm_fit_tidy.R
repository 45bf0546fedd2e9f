# Data-frame summaries of a vm_fit, on the generics shared with broom.

#' Tidy summaries of a von Mises fit
#'
#' Methods for the [generics::tidy()] and [generics::glance()] generics (the
#' convention that broom shares), so fits drop into data-frame workflows.
#'
#' @param x A [vm_fit()] result.
#' @param conf.int If `TRUE`, add the limits of the Wald intervals
#'   ([confint.vm_fit()]).
#' @param conf.level Their confidence level.
#' @param ... Not used.
#' @return `tidy()`: a data frame with one row per parameter and columns
#'   `term`, `estimate`, `std.error`, `statistic` (the z value of
#'   [summary.vm_fit()], `NA` for `mu`), and with `conf.int = TRUE`
#'   `conf.low`, `conf.high` and `conf.method` (`"wald"`: the intervals of
#'   [summary.vm_fit()], not the profile-likelihood ones that
#'   [confint.vm_fit()] gives by default). `mu` and its limits are in the
#'   units of the data, in the ranges of [vanomir-units].
#'   `glance()`: a one-row data frame with `nobs`, `mean_resultant_length`,
#'   `rayleigh_p.value` (the Rayleigh test of uniformity), `logLik`, `AIC`,
#'   `BIC` and `units`.
#' @examples
#' fit <- vm_fit(wind)
#' generics::tidy(fit, conf.int = TRUE)
#' generics::glance(fit)
#' @importFrom generics tidy glance
#' @name tidy.vm_fit
#' @method tidy vm_fit
#' @export
tidy.vm_fit <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  check_true_false(conf.int, "conf.int")
  tab <- summary(x, level = conf.level)$coefficients
  out <- data.frame(term = rownames(tab), estimate = tab[, "Estimate"],
                    std.error = tab[, "Std. Error"],
                    statistic = tab[, "z value"], row.names = NULL)
  if (conf.int) {
    out$conf.low <- tab[, 4L]
    out$conf.high <- tab[, 5L]
    out$conf.method <- "wald"
  }
  out
}

#' @rdname tidy.vm_fit
#' @method glance vm_fit
#' @export
glance.vm_fit <- function(x, ...) {
  ll <- logLik(x)
  data.frame(nobs = x$nobs, mean_resultant_length = x$mean_resultant_length,
             rayleigh_p.value = rayleigh_pvalue(x$nobs,
                                                x$mean_resultant_length),
             logLik = as.numeric(ll), AIC = stats::AIC(ll),
             BIC = stats::BIC(ll), units = conventions_of(x)$units)
}

#' @export
generics::tidy

#' @export
generics::glance
