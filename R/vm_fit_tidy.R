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

#' The data of a von Mises fit with fitted values and residuals
#'
#' The method for the [generics::augment()] generic (the convention that
#' broom shares): the fitted angles (or `newdata`) beside the fitted mean
#' direction and the signed circular residuals of [residuals.vm_fit()].
#'
#' @param x A [vm_fit()] result (of one sample).
#' @param data Optional data frame to add the columns to: the one the angles
#'   came from, with one row per angle given to the fit. Rows whose angle the
#'   fit dropped are dropped from it too, unless the fit was made with
#'   `na.action = na.exclude`, which keeps them with `NA` columns.
#' @param newdata Optional angles, in the units and conventions of the
#'   fitted ones, to use instead of the fitted angles.
#' @param ... Not used.
#' @return A data frame: the columns of `data` (or a column `y` of the
#'   angles, in the units of the data), then `.fitted` (the mean direction)
#'   and `.resid` (the angle minus it, wrapped to a half turn either side).
#' @examples
#' fit <- vm_fit(wind)
#' head(generics::augment(fit))
#' @method augment vm_fit
#' @importFrom generics augment
#' @export
augment.vm_fit <- function(x, data = NULL, newdata = NULL, ...) {
  if (is.null(x$y)) {
    arg_error(paste("'x' holds no angles (a fit from statistics or a",
                    "grouped fit): give the angles in 'newdata'"),
              sys.call())
  }
  conv <- conventions_of(x)
  mu <- x$coefficients[["mu"]]
  if (!is.null(newdata)) {
    check_numeric(newdata, "newdata")
    y <- as.double(newdata)
    attributes(y) <- NULL
    out <- data.frame(y = y)
  } else {
    y <- stats::naresid(x$na.action, from_internal(x$y, conv))
    out <- augment_frame(data, y, x$na.action, length(x$y))
  }
  out$.fitted <- ifelse(is.na(y), NA_real_, mu)
  out$.resid <- wrap_half(y - mu, full_turn(conv))
  out
}

# The rows of `data` that match the angles a fit kept (all of them, NA
# included, under na.exclude), or a frame of the angles themselves.
augment_frame <- function(data, y, na_action, n_kept) {
  if (is.null(data)) return(data.frame(y = y))
  if (!is.data.frame(data)) {
    arg_error("'data' must be a data frame", sys.call(-1L))
  }
  omitted <- if (is.null(na_action)) integer() else as.integer(na_action)
  n_all <- n_kept + length(omitted)
  if (nrow(data) != n_all) {
    arg_error(sprintf(
      "'data' has %d rows, but the fit was given %d angles", nrow(data),
      n_all), sys.call(-1L))
  }
  if (length(omitted) && !inherits(na_action, "exclude")) {
    data <- data[-omitted, , drop = FALSE]
  }
  rownames(data) <- NULL
  data
}

# Signed difference wrapped into [-half, half) of a turn.
wrap_half <- function(d, turn) {
  half <- turn / 2
  half - (half - d) %% turn
}

#' @export
generics::augment
