# Data-frame summaries of a vm_mix fit, on the generics shared with broom,
# in the form tidy() and glance() of a vm_fit give.

#' Tidy summaries of a von Mises mixture fit
#'
#' Methods for the [generics::tidy()] and [generics::glance()] generics, as
#' for a single fit ([tidy.vm_fit()]).
#'
#' @param x A [vm_mix()] result.
#' @param conf.int If `TRUE`, add Wald limits: symmetric for `mu`, on the
#'   log scale for `kappa` and on the logit scale for `prop`, so that each
#'   stays in its range. (`NA` where the standard errors are not available.)
#' @param conf.level Their confidence level.
#' @param ... Not used.
#' @return `tidy()`: a data frame with one row per component and parameter
#'   (the proportions first, then the directions, then the concentrations,
#'   as [summary.vm_mix()] lists them) and columns `component`, `term`
#'   (`"prop"`, `"mu"` or `"kappa"`), `estimate`, `std.error`, `statistic`
#'   (`kappa` over its standard error; `NA` for `prop` and `mu`), and with
#'   `conf.int = TRUE` `conf.low` and `conf.high`. `mu` is in the units of the
#'   data. `glance()`: a one-row data frame with `nobs`, `k` (the number of
#'   components fitted), `df`, `logLik`, `AIC`, `BIC`, `iterations`,
#'   `converged` and `units`.
#' @examples
#' set.seed(4)
#' y <- rvm_mix(600, c(0.6, 0.4), c(-2, 1), c(4, 10))
#' fit <- vm_mix(y, starts = 2)
#' generics::tidy(fit, conf.int = TRUE)
#' generics::glance(fit)
#' @name tidy.vm_mix
#' @method tidy vm_mix
#' @export
tidy.vm_mix <- function(x, conf.int = FALSE, conf.level = 0.95, ...) {
  check_true_false(conf.int, "conf.int")
  cf <- coef(x)
  k <- nrow(cf)
  terms <- c("prop", "mu", "kappa")
  se <- x$se
  if (is.null(se)) se <- matrix(NA_real_, k, 3L, dimnames = dimnames(cf))
  est <- as.vector(cf[, terms])
  sd <- as.vector(se[, terms])
  term <- rep(terms, each = k)
  out <- data.frame(component = rep(seq_len(k), 3L), term = term,
                    estimate = est, std.error = sd,
                    statistic = ifelse(term == "kappa", est / sd, NA_real_),
                    stringsAsFactors = FALSE)
  if (conf.int) {
    check_number(conf.level, "conf.level")
    if (!(conf.level > 0 && conf.level < 1)) {
      arg_error("'conf.level' must be between 0 and 1", sys.call())
    }
    z <- stats::qnorm((1 + conf.level) / 2)
    lim <- function(sgn) {
      out <- est + sgn * z * sd
      k <- term == "kappa"
      out[k] <- exp(log(est[k]) + sgn * z * sd[k] / est[k])
      # prop: logit p +- z se / (p (1 - p)); a single component has p = 1
      # exactly and no spread.
      p <- term == "prop" & est < 1
      out[p] <- stats::plogis(stats::qlogis(est[p]) +
                                sgn * z * sd[p] / (est[p] * (1 - est[p])))
      out[term == "prop" & est >= 1] <- 1
      out
    }
    out$conf.low <- lim(-1)
    out$conf.high <- lim(1)
  }
  out
}

#' @rdname tidy.vm_mix
#' @method glance vm_mix
#' @export
glance.vm_mix <- function(x, ...) {
  ll <- logLik(x)
  data.frame(nobs = x$nobs, k = x$k, df = x$df, logLik = as.numeric(ll),
             AIC = stats::AIC(ll), BIC = stats::BIC(ll),
             iterations = x$iterations, converged = x$converged,
             units = conventions_of(x)$units, stringsAsFactors = FALSE)
}

#' The data of a von Mises mixture with posteriors and classes
#'
#' The method for the [generics::augment()] generic: the fitted angles (or
#' `newdata`) beside the posterior probability of each component, the most
#' probable component, its mean direction and the residual from it.
#'
#' @inheritParams augment.vm_fit
#' @param x A [vm_mix()] result.
#' @param threads Number of threads for the posteriors (see [dvm()]).
#' @return A data frame: the columns of `data` (or a column `y` of the
#'   angles, in the units of the data), then `.fitted` (the mean direction of
#'   the most probable component), `.resid` (the angle minus it, wrapped to a
#'   half turn either side), `.class` (that component) and `.prob1`,
#'   `.prob2`, ... (the posterior probability of each component).
#' @examples
#' set.seed(4)
#' y <- rvm_mix(300, c(0.6, 0.4), c(-2, 1), c(4, 10))
#' fit <- vm_mix(y, starts = 2)
#' head(generics::augment(fit))
#' @method augment vm_mix
#' @export
augment.vm_mix <- function(x, data = NULL, newdata = NULL,
                           threads = getOption("vanomir.threads", 1L), ...) {
  conv <- conventions_of(x)
  if (!is.null(newdata)) {
    check_numeric(newdata, "newdata")
    post <- stats::predict(x, newdata, threads = threads)
    y <- if (is_circular(newdata)) {
      from_internal(angles_in(newdata, name = "newdata")$x, conv)
    } else {
      v <- as.double(newdata)
      attributes(v) <- NULL
      v
    }
    out <- data.frame(y = y)
  } else {
    post <- stats::predict(x, threads = threads)
    y <- from_internal(x$y, conv)
    if (!is.null(x$na.action) && inherits(x$na.action, "exclude")) {
      y <- stats::naresid(x$na.action, y)
      post <- stats::naresid(x$na.action, post)
    }
    out <- augment_frame(data, y, x$na.action, length(x$y))
  }
  cls <- max.col(post, ties.method = "first")
  cls[is.na(post[, 1L])] <- NA_integer_
  mu <- coef(x)[, "mu"]
  out$.fitted <- unname(mu[cls])
  out$.resid <- wrap_half(y - out$.fitted, full_turn(conv))
  out$.class <- cls
  for (j in seq_len(ncol(post))) out[[paste0(".prob", j)]] <- post[, j]
  out
}
