# Data-frame summaries of a vm_reg fit, on the generics shared with broom.

#' Tidy summaries of a von Mises regression
#'
#' @param x A [vm_reg()] fit.
#' @param conf.int If `TRUE`, add Wald intervals.
#' @param conf.level Their level.
#' @param data For `augment()`: the data to add columns to (the fitted
#'   model frame by default).
#' @param newdata For `augment()`: new data, predicted instead.
#' @param se_fit For `augment()`: add `.se.fit`.
#' @param ... Not used.
#' @return `tidy()`: one row per coefficient (`term`, `estimate`,
#'   `std.error`, `statistic`, `p.value`). `glance()`: one row with `nobs`,
#'   `df`, `logLik`, `AIC`, `BIC`, `converged` and `units`. `augment()`: the
#'   data with `.fitted` (mean direction), `.kappa` and, for the fitted data,
#'   `.resid`.
#' @examples
#' set.seed(3)
#' d <- data.frame(x = rnorm(100))
#' d$y <- (2 * atan(d$x) + rvm(100, 0, 5)) %% (2 * pi)
#' fit <- vm_reg(y ~ x, d)
#' generics::tidy(fit)
#' generics::glance(fit)
#' head(generics::augment(fit))
#' @importFrom generics augment
#' @name tidy.vm_reg
#' @method tidy vm_reg
#' @export
tidy.vm_reg <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  check_true_false(conf.int, "conf.int")
  tab <- reg_coef_table(x)
  out <- data.frame(term = rownames(tab), estimate = tab[, 1L],
                    std.error = tab[, 2L], statistic = tab[, 3L],
                    p.value = tab[, 4L], row.names = NULL)
  if (conf.int) {
    ci <- confint(x, level = conf.level, method = "wald")
    out$conf.low <- ci[, 1L]
    out$conf.high <- ci[, 2L]
  }
  out
}

#' @rdname tidy.vm_reg
#' @method glance vm_reg
#' @export
glance.vm_reg <- function(x, ...) {
  ll <- logLik(x)
  data.frame(nobs = x$nobs, df = x$df, logLik = as.numeric(ll),
             AIC = stats::AIC(ll), BIC = stats::BIC(ll),
             converged = x$converged, units = conventions_of(x)$units)
}

#' @rdname tidy.vm_reg
#' @method augment vm_reg
#' @export
augment.vm_reg <- function(x, data = x$model, newdata = NULL, se_fit = FALSE,
                           ...) {
  check_true_false(se_fit, "se_fit")
  if (!is.null(newdata)) {
    out <- as.data.frame(newdata)
    m <- predict(x, newdata, se.fit = se_fit)
    out$.fitted <- if (se_fit) m$fit else m
    if (se_fit) out$.se.fit <- m$se.fit
    out$.kappa <- predict(x, newdata, type = "kappa")
    return(out)
  }
  out <- as.data.frame(data)
  m <- predict(x, se.fit = se_fit)
  out$.fitted <- if (se_fit) m$fit else m
  if (se_fit) out$.se.fit <- m$se.fit
  out$.kappa <- predict(x, type = "kappa")
  r <- residuals(x)
  out$.resid <- if (length(r) == nrow(out)) r else r[!is.na(r)]
  out
}
