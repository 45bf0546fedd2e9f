#' Fit a von Mises distribution by maximum likelihood
#'
#' The maximum-likelihood estimates of the mean direction and concentration
#' of a von Mises sample, in closed form: the mean direction
#' \eqn{\hat\mu = \mathrm{atan2}(\sum \sin y, \sum \cos y)}{mu = atan2(sum
#' sin y, sum cos y)} and the concentration that solves
#' \eqn{I_1(\kappa)/I_0(\kappa) = \bar R}{I1(kappa) / I0(kappa) = Rbar}, the
#' mean resultant length ([solve_kappa()]). The log-likelihood and the score
#' at the estimate come from the package's kernels.
#'
#' The covariance matrix is the inverse of the Fisher information of the von
#' Mises model, \eqn{n\,\mathrm{diag}(\kappa A(\kappa), A'(\kappa))}{n
#' diag(kappa A(kappa), A'(kappa))} with \eqn{A = I_1/I_0}{A = I1/I0}; at the
#' estimate it equals the observed information.
#'
#' @param y Numeric vector of angles in radians. At least two non-missing
#'   angles, and not all equal (else the concentration is infinite).
#' @param na.action A function (or its name) that handles missing values, as
#'   in [stats::lm()]: [stats::na.omit()] (the default) or
#'   [stats::na.exclude()] drop them and the fit reports how many,
#'   [stats::na.fail()] stops.
#' @inheritParams dvm
#' @return An object of class `vm_fit`, a list with `coefficients` (named
#'   `mu`, in \eqn{(-\pi, \pi]}{(-pi, pi]}, and `kappa`), `vcov`, `loglik`,
#'   `nobs`, `mean_resultant_length`, `score` (the gradient of the
#'   log-likelihood in `mu` and `kappa` at the estimate, from the score
#'   kernel: zero up to rounding), `y` (the angles used), `na.action` and
#'   `call`. Methods: `coef()`, `vcov()`, `logLik()` (so `AIC()` and `BIC()`
#'   work), `nobs()`, `confint()`, `print()`, `summary()` and `plot()`.
#' @seealso [confint.vm_fit()], [plot.vm_fit()], [vm_loglik()].
#' @examples
#' fit <- vm_fit(wind)
#' fit
#' summary(fit)
#' confint(fit)
#' AIC(fit)
#' vm_fit(c(wind[1:20], NA), threads = 2)
#' @export
vm_fit <- function(y, threads = getOption("vanomir.threads", 1L),
                   na.action = stats::na.omit) {
  cl <- match.call()
  check_numeric(y, "y")
  threads <- check_threads(threads)
  if (is.character(na.action) && length(na.action) == 1L) {
    na.action <- get(na.action, mode = "function", envir = parent.frame())
  }
  if (!is.function(na.action)) {
    arg_error("'na.action' must be a function or the name of one", sys.call())
  }
  y <- na.action(as.double(y))
  omitted <- attr(y, "na.action")
  y <- as.double(y)
  if (anyNA(y)) {
    arg_error("'y' has missing values that 'na.action' did not remove",
              sys.call())
  }
  if (any(!is.finite(y))) {
    arg_error("'y' must not hold infinite values", sys.call())
  }
  n <- length(y)
  if (n < 2L) {
    arg_error(sprintf("'y' must hold at least 2 non-missing angles, not %d", n),
              sys.call())
  }
  sc <- sum(cos(y))
  ss <- sum(sin(y))
  mu <- atan2(ss, sc)
  rbar <- min(sqrt(sc * sc + ss * ss) / n, 1)
  if (rbar == 1) {
    arg_error("'y' holds only one distinct angle: the concentration is infinite",
              sys.call())
  }
  kappa <- solve_kappa(rbar)
  coefs <- c(mu = mu, kappa = kappa)
  theta <- vm_theta(mu, kappa)
  loglik <- vm_loglik(theta, y, threads = threads)
  # Chain rule back from (theta1, theta2) to (mu, kappa).
  g <- vm_score(theta, y, threads = threads)
  score <- c(mu = g[[1]] * (1 + theta[1]^2) / 2, kappa = g[[2]] / kappa)
  info <- n * c(kappa * bessel_a1(kappa), bessel_a1_deriv(kappa))
  vc <- diag(1 / info, 2L)
  dimnames(vc) <- list(names(coefs), names(coefs))
  structure(list(coefficients = coefs, vcov = vc, loglik = loglik, nobs = n,
                 mean_resultant_length = rbar, score = score, y = y,
                 na.action = omitted, call = cl),
            class = "vm_fit")
}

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

#' @export
print.vm_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"),
      "\n\n", sep = "")
  cat("von Mises fit to", x$nobs, "angles\n")
  print.default(format(coef(x), digits = digits), print.gap = 2L,
                quote = FALSE)
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat("\n")
  invisible(x)
}

#' Summary of a von Mises fit
#'
#' @param object A [vm_fit()] result.
#' @param x A `summary.vm_fit` object.
#' @param digits Significant digits to print.
#' @param ... Not used.
#' @return `summary()` returns an object of class `summary.vm_fit`: a list
#'   with `coefficients` (a matrix of estimates and standard errors),
#'   `loglik`, `nobs`, `mean_resultant_length`, `score` (the gradient of the
#'   log-likelihood at the estimate, a convergence check), `na.action` and
#'   `call`.
#' @examples
#' summary(vm_fit(wind))
#' @export
summary.vm_fit <- function(object, ...) {
  cf <- coef(object)
  tab <- cbind(Estimate = cf, `Std. Error` = sqrt(diag(vcov(object))))
  structure(list(coefficients = tab, loglik = object$loglik,
                 nobs = object$nobs,
                 mean_resultant_length = object$mean_resultant_length,
                 score = object$score, na.action = object$na.action,
                 call = object$call),
            class = "summary.vm_fit")
}

#' @rdname summary.vm_fit
#' @export
print.summary.vm_fit <- function(x, digits = max(3L, getOption("digits") - 3L),
                                 ...) {
  digits <- check_digits(digits)
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"),
      "\n\n", sep = "")
  cat("von Mises maximum-likelihood fit\n\n")
  print.default(x$coefficients, digits = digits)
  cat("\n")
  cat(sprintf("Log-likelihood: %s on 2 df, %d angles\n",
              format(x$loglik, digits = digits + 2L), x$nobs))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat(sprintf("Mean resultant length: %s\n",
              format(x$mean_resultant_length, digits = digits)))
  cat(sprintf("Score at the estimate: mu %s, kappa %s\n",
              format(x$score[["mu"]], digits = 3L),
              format(x$score[["kappa"]], digits = 3L)))
  cat("\n")
  invisible(x)
}

#' Plot a von Mises fit
#'
#' A histogram of the angles with the fitted von Mises density drawn over it,
#' in base graphics. The angles are shown on the interval of length
#' \eqn{2\pi}{2 pi} centred on the fitted mean direction, so the mode is not
#' split at the ends.
#'
#' @param x A [vm_fit()] result.
#' @param breaks Number of histogram cells.
#' @param main,xlab Title and axis label.
#' @param col,border Fill and border colours of the histogram.
#' @param line_col Colour of the fitted density.
#' @param ... Further graphical parameters passed to [graphics::hist()].
#' @return `x`, invisibly.
#' @examples
#' plot(vm_fit(wind))
#' @export
plot.vm_fit <- function(x, breaks = 24L, main = "von Mises fit",
                        xlab = "angle (radians)", col = "grey85",
                        border = "grey50", line_col = "firebrick", ...) {
  mu <- x$coefficients[["mu"]]
  kappa <- x$coefficients[["kappa"]]
  lo <- mu - pi
  y <- lo + (x$y - lo) %% (2 * pi)
  cuts <- seq(lo, lo + 2 * pi, length.out = breaks + 1L)
  grid <- seq(lo, lo + 2 * pi, length.out = 501L)
  dens <- dvm(grid, mu, kappa)
  h <- graphics::hist(y, breaks = cuts, plot = FALSE)
  graphics::hist(y, breaks = cuts, freq = FALSE, main = main, xlab = xlab,
                 col = col, border = border,
                 ylim = c(0, max(h$density, dens) * 1.05), ...)
  graphics::lines(grid, dens, col = line_col, lwd = 2)
  graphics::legend("topright", legend = c("data", "fitted density"),
                   fill = c(col, NA), border = c(border, NA),
                   lty = c(NA, 1), lwd = c(NA, 2), col = c(NA, line_col),
                   bty = "n")
  invisible(x)
}
