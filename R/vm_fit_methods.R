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
  # nobs is a total weight with weights, not always whole.
  cat(sprintf("Log-likelihood: %s on 2 df, %s angles\n",
              format(x$loglik, digits = digits + 2L), format(x$nobs)))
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
