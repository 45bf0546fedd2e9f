# Methods of a vm_mix fit.

#' @export
coef.vm_mix <- function(object, ...) object$coefficients

#' @export
vcov.vm_mix <- function(object, ...) object$vcov

#' @export
nobs.vm_mix <- function(object, ...) object$nobs

#' @export
logLik.vm_mix <- function(object, ...) {
  structure(object$loglik, df = object$df, nobs = object$nobs,
            class = "logLik")
}

#' @export
print.vm_mix <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  print_call(x$call)
  cat(sprintf("Mixture of %d von Mises component%s fitted to %s angles %s\n",
              x$k, if (x$k == 1L) "" else "s", format(x$nobs),
              describe_conv(conventions_of(x))))
  print.default(format_each(coef(x), digits), print.gap = 2L, quote = FALSE,
                right = TRUE)
  cat(sprintf("Log-likelihood: %s (%d df), %d EM iterations%s\n",
              format(x$loglik, digits = digits + 2L), x$df, x$iterations,
              if (x$converged) "" else ", not converged"))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat("\n")
  invisible(x)
}

#' Summary of a von Mises mixture fit
#'
#' @param object A [vm_mix()] result.
#' @param x A `summary.vm_mix` object.
#' @param digits Significant digits to print.
#' @param ... Not used.
#' @return `summary()` returns an object of class `summary.vm_mix`: a list
#'   with `coefficients` (a matrix with one row per parameter: estimate and
#'   standard error), `vcov_note`, `loglik`, `df`, `nobs`, `AIC`, `BIC`,
#'   `iterations`, `converged`, `starts`, `loglik_spread`, `selection`,
#'   `capped`, `dropped`, `na.action` and `call`.
#' @examples
#' set.seed(2)
#' y <- rvm_mix(400, c(0.5, 0.5), c(-1.5, 1.5), c(5, 5))
#' summary(vm_mix(y, starts = 3))
#' @export
summary.vm_mix <- function(object, ...) {
  cf <- coef(object)
  k <- nrow(cf)
  tab <- cbind(Estimate = as.vector(cf), `Std. Error` = as.vector(object$se))
  rownames(tab) <- paste0(rep(colnames(cf), each = k), "[", seq_len(k), "]")
  ll <- object$loglik
  structure(list(
    coefficients = tab, vcov_note = object$vcov_note, loglik = ll,
    df = object$df, nobs = object$nobs,
    AIC = aic(ll, object$df), BIC = bic(ll, object$df, object$nobs),
    iterations = object$iterations, converged = object$converged,
    starts = object$starts, loglik_spread = object$loglik_spread,
    selection = object$selection, capped = object$capped,
    dropped = object$dropped, na.action = object$na.action,
    call = object$call), class = "summary.vm_mix")
}

#' @rdname summary.vm_mix
#' @export
print.summary.vm_mix <- function(x, digits = max(3L, getOption("digits") - 3L),
                                 ...) {
  digits <- check_digits(digits)
  print_call(x$call)
  cat("von Mises mixture, fitted by EM\n\n")
  print.default(format_each(x$coefficients, digits), quote = FALSE,
                right = TRUE)
  if (!is.null(x$vcov_note)) cat("Standard errors not available:",
                                 x$vcov_note, "\n")
  cat("\n")
  cat(sprintf("Log-likelihood: %s on %d df, %s angles\n",
              format(x$loglik, digits = digits + 2L), x$df, format(x$nobs)))
  cat(sprintf("AIC: %s, BIC: %s\n", format(x$AIC, digits = digits + 2L),
              format(x$BIC, digits = digits + 2L)))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat(sprintf("%d EM iterations, %s; %d start%s, optima spread over %s in log-likelihood\n",
              x$iterations, if (x$converged) "converged" else "not converged",
              nrow(x$starts), if (nrow(x$starts) == 1L) "" else "s",
              format(x$loglik_spread, digits = 3L)))
  print_mix_notes(x, digits)
}

#' Posterior probabilities and classes from a von Mises mixture
#'
#' @param object A [vm_mix()] result.
#' @param newdata Angles in the units and conventions of the fitted ones
#'   (or a `circular` object, read in its own); the fitted angles by default.
#' @param type `"posterior"` for the matrix of posterior probabilities of
#'   the components (one row per angle, one column per component),
#'   `"class"` for the most probable component of each angle.
#' @inheritParams dvm
#' @param ... Not used.
#' @return A matrix (`"posterior"`) or an integer vector (`"class"`); rows of
#'   missing angles are `NA`.
#' @examples
#' set.seed(3)
#' y <- rvm_mix(300, c(0.5, 0.5), c(-2, 1), c(6, 6))
#' fit <- vm_mix(y, starts = 2)
#' predict(fit, c(-2, 0, 1))
#' predict(fit, c(-2, 0, 1), type = "class")
#' @export
predict.vm_mix <- function(object, newdata, type = c("posterior", "class"),
                           threads = getOption("vanomir.threads", 1L), ...) {
  type <- check_choice(type, "type")
  threads <- check_threads(threads)
  if (missing(newdata) || is.null(newdata)) {
    y <- object$y
  } else {
    check_numeric(newdata, "newdata")
    # In the units and conventions of the fitted angles, unless a circular
    # object brings its own.
    y <- if (is_circular(newdata)) angles_in(newdata, name = "newdata")$x
         else to_internal(newdata, conventions_of(object))
  }
  miss <- !is.finite(y)
  yy <- y
  yy[miss] <- 0
  post <- mix_posterior(yy, mix_par(object), threads)
  post[miss, ] <- NA_real_
  if (type == "posterior") return(post)
  cls <- max.col(post, ties.method = "first")
  cls[miss] <- NA_integer_
  cls
}

#' @export
simulate.vm_mix <- function(object, nsim = 1, seed = NULL, ...) {
  n <- length(object$y)
  nsim <- check_nsim(nsim, n)
  cf <- mix_par(object)
  conv <- conventions_of(object)
  simulated_frame(seed, nsim, function() {
    as.data.frame(lapply(seq_len(nsim), function(i) {
      angles_out(as.vector(rvm_mix(n, cf[, "prop"], cf[, "mu"], cf[, "kappa"])),
                 conv, circular = FALSE)
    }))
  })
}

# The end of a mixture's summary, on the circle and on the sphere: dropped
# components, those at the concentration cap, and the choice of k.
print_mix_notes <- function(x, digits) {
  if (x$dropped > 0L) cat(x$dropped, "empty component(s) dropped\n")
  if (length(x$capped)) cat("At the concentration cap: component(s)",
                            paste(x$capped, collapse = ", "), "\n")
  if (!is.null(x$selection)) {
    cat("\nChoice of k by BIC:\n")
    print.data.frame(x$selection, digits = digits + 2L, row.names = FALSE)
  }
  cat("\n")
  invisible(x)
}
