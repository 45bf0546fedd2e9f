# Methods of a vmf_mix fit.

#' @export
coef.vmf_mix <- function(object, ...) object$coefficients

#' @export
nobs.vmf_mix <- function(object, ...) object$nobs

#' @export
logLik.vmf_mix <- function(object, ...) {
  structure(object$loglik, df = object$df, nobs = object$nobs, class = "logLik")
}

# The first few coordinates of each mean direction, for the prints: in
# hundreds of dimensions the whole matrix says little.
vmf_mu_shown <- function(mu, few = 6L) {
  if (ncol(mu) <= few) return(mu)
  cbind(mu[, seq_len(few - 1L), drop = FALSE],
        `...` = NA_real_)
}

#' @export
print.vmf_mix <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  print_call(x$call)
  cat(sprintf("Mixture of %d von Mises-Fisher component%s in %d dimensions, fitted to %s rows%s\n",
              x$k, if (x$k == 1L) "" else "s", x$d, format(x$nobs),
              if (isTRUE(x$hard)) " by hard assignment" else ""))
  tab <- format_each(cbind(prop = x$prop, kappa = x$kappa, vmf_mu_shown(x$mu)),
                     digits)
  tab[tab == "NA"] <- ""
  print.default(tab, print.gap = 2L, quote = FALSE, right = TRUE)
  if (x$d > 6L) cat(sprintf("(mean directions: first 5 of %d coordinates)\n", x$d))
  cat(sprintf("Log-likelihood: %s (%d df), %d EM iteration%s%s\n",
              format(x$loglik, digits = digits + 2L), x$df, x$iterations,
              if (x$iterations == 1L) "" else "s",
              if (x$converged) "" else ", not converged"))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n", sep = "")
  cat("\n")
  invisible(x)
}

#' Summary of a von Mises-Fisher mixture fit
#'
#' @param object A [vmf_mix()] result.
#' @param x A `summary.vmf_mix` object.
#' @param digits Significant digits to print.
#' @param se Whether to work out the standard errors (see
#'   [vcov.vmf_mix()]); by default only where the work, rows times
#'   \eqn{(k (d + 1))^2}{(k (d + 1))^2}, is at most 1e10 (seconds).
#' @param threads Number of threads for the standard errors.
#' @param ... Not used.
#' @return `summary()` returns an object of class `summary.vmf_mix`: a list
#'   with `components` (a data frame with each component's proportion,
#'   concentration, their standard errors `prop_se` and `kappa_se`, and, as a
#'   rough scale of its spread, the angle in degrees of its mean resultant
#'   length: `acos(A_d(kappa))`), `mu`, `mu_se` (the standard errors of its
#'   coordinates), `vcov_note` (why the standard errors are `NA`, if they
#'   are), `loglik`, `df`,
#'   `nobs`, `AIC`, `BIC`, `iterations`, `converged`, `starts`, `selection`,
#'   `capped`, `dropped`, `hard`, `na.action` and `call`.
#' @examples
#' set.seed(2)
#' z <- matrix(rnorm(300), ncol = 3) + c(rep(2, 50), rep(-2, 50))
#' summary(vmf_mix(z / sqrt(rowSums(z^2)), starts = 2))
#' @export
summary.vmf_mix <- function(object, se = NULL,
                            threads = getOption("vanomir.threads", 1L), ...) {
  threads <- check_threads(threads)
  work <- nrow(object$x) * (object$k * (object$d + 1))^2
  if (is.null(se)) se <- work <= 1e10
  check_true_false(se, "se")
  spread <- acos(pmin(1, bessel_ratio(object$kappa, object$d))) * 180 / pi
  s <- if (se) {
    vmf_mix_se(object, threads)
  } else {
    na <- coef(object)
    na[] <- NA_real_
    list(se = na, note = "not worked out for so large a fit (summary(se = TRUE) or vcov() does)")
  }
  comp <- data.frame(component = seq_len(object$k), prop = object$prop,
                     prop_se = s$se[, "prop"], kappa = object$kappa,
                     kappa_se = s$se[, "kappa"], spread_deg = spread)
  ll <- object$loglik
  structure(list(
    components = comp, mu = object$mu, mu_se = s$se[, -(1:2), drop = FALSE],
    vcov_note = s$note, loglik = ll, df = object$df,
    nobs = object$nobs, AIC = aic(ll, object$df),
    BIC = bic(ll, object$df, object$nobs), iterations = object$iterations,
    converged = object$converged, starts = object$starts,
    selection = object$selection, capped = object$capped,
    dropped = object$dropped, hard = object$hard, d = object$d,
    na.action = object$na.action, call = object$call),
    class = "summary.vmf_mix")
}

#' @rdname summary.vmf_mix
#' @export
print.summary.vmf_mix <- function(x, digits = max(3L, getOption("digits") - 3L),
                                  ...) {
  digits <- check_digits(digits)
  print_call(x$call)
  cat(sprintf("von Mises-Fisher mixture in %d dimensions, fitted by %s\n\n", x$d,
              if (isTRUE(x$hard)) "hard-assignment EM" else "EM"))
  print.data.frame(x$components, digits = digits, row.names = FALSE)
  cat("\nMean directions:\n")
  mu <- format_each(vmf_mu_shown(x$mu), digits)
  mu[mu == "NA"] <- ""
  print.default(mu, quote = FALSE, right = TRUE)
  if (x$d > 6L) cat(sprintf("(first 5 of %d coordinates)\n", x$d))
  if (is.null(x$vcov_note) && !is.null(x$mu_se)) {
    cat("Their standard errors:\n")
    se <- format_each(vmf_mu_shown(x$mu_se), digits)
    se[se == "NA"] <- ""
    print.default(se, quote = FALSE, right = TRUE)
  }
  if (!is.null(x$vcov_note)) {
    cat("Standard errors not available:", x$vcov_note, "\n")
  }
  cat("\n")
  cat(sprintf("Log-likelihood: %s on %d df, %s rows\n",
              format(x$loglik, digits = digits + 2L), x$df, format(x$nobs)))
  cat(sprintf("AIC: %s, BIC: %s\n", format(x$AIC, digits = digits + 2L),
              format(x$BIC, digits = digits + 2L)))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n", sep = "")
  spread <- diff(range(x$starts$loglik[is.finite(x$starts$loglik)]))
  cat(sprintf("%d EM iterations, %s; %d start%s, optima spread over %s in log-likelihood\n",
              x$iterations, if (x$converged) "converged" else "not converged",
              nrow(x$starts), if (nrow(x$starts) == 1L) "" else "s",
              format(spread, digits = 3L)))
  print_mix_notes(x, digits)
}

#' Posterior probabilities and classes from a von Mises-Fisher mixture
#'
#' @param object A [vmf_mix()] result.
#' @param newdata A matrix (or `dgCMatrix`) of unit vectors with the fit's
#'   number of columns; the fitted rows by default.
#' @param type `"posterior"` for the matrix of posterior probabilities (one
#'   row per observation, one column per component), `"class"` for the most
#'   probable component of each row.
#' @param threads Number of threads.
#' @param ... Not used.
#' @return A matrix (`"posterior"`) or an integer vector (`"class"`); rows
#'   with missing values are `NA`.
#' @examples
#' set.seed(3)
#' z <- matrix(rnorm(300), ncol = 3) + c(rep(3, 50), rep(-3, 50))
#' fit <- vmf_mix(z / sqrt(rowSums(z^2)), starts = 2)
#' predict(fit, rbind(c(1, 1, 1), c(-1, -1, -1)) / sqrt(3))
#' predict(fit, type = "class")[1:10]
#' @export
predict.vmf_mix <- function(object, newdata, type = c("posterior", "class"),
                            threads = getOption("vanomir.threads", 1L), ...) {
  type <- check_choice(type, "type")
  threads <- check_threads(threads)
  call <- sys.call()
  if (missing(newdata) || is.null(newdata)) {
    x <- object$x
    miss <- NULL
    n <- nrow(x)
  } else {
    if ((is.matrix(newdata) || is_sparse_rows(newdata)) && ncol(newdata) != object$d) {
      arg_error(sprintf("'newdata' must have %d columns, as the fitted rows, not %d",
                        object$d, ncol(newdata)), call)
    }
    n <- nrow(newdata)
    inp <- vmf_input(newdata, NULL, "newdata", threads, call)
    x <- inp$x
    miss <- inp$omitted
  }
  post <- vmf_estep(vmf_rows(x), NULL, object, object$hard, threads,
                    posterior = TRUE)
  if (!is.null(miss)) {
    full <- matrix(NA_real_, n, object$k)
    full[-as.vector(miss), ] <- post
    post <- full
  }
  colnames(post) <- seq_len(object$k)
  if (type == "posterior") return(post)
  cls <- max.col(replace(post, is.na(post), 0), ties.method = "first")
  cls[rowSums(is.na(post)) > 0] <- NA_integer_
  cls
}

#' @export
simulate.vmf_mix <- function(object, nsim = 1, seed = NULL, ...) {
  nsim <- check_whole(nsim, "nsim", 1L)
  n <- nrow(object$x)
  simulated_frame(seed, nsim, function() {
    lapply(seq_len(nsim), function(i) {
      # Each row's component from the proportions, then its draw; rows in
      # the order of their components.
      counts <- tabulate(sample.int(object$k, n, replace = TRUE, prob = object$prop),
                         object$k)
      out <- do.call(rbind, lapply(seq_len(object$k), function(j) {
        if (counts[j] == 0L) return(NULL)
        rvmf(counts[j], object$mu[j, ], object$kappa[j])
      }))
      colnames(out) <- colnames(object$mu)
      out
    })
  })
}

#' Tidy summaries of a von Mises-Fisher mixture fit
#'
#' Methods for the [generics::tidy()] and [generics::glance()] generics.
#'
#' @param x A [vmf_mix()] result.
#' @param conf.int If `TRUE`, add the standard errors (`std.error`) and Wald
#'   limits (`conf.low`, `conf.high`) as [confint.vmf_mix()] gives them.
#' @param conf.level Their confidence level.
#' @param threads Number of threads for the standard errors.
#' @param ... Not used.
#' @return `tidy()`: a data frame with one row per component and parameter
#'   (`prop`, `kappa`, then the coordinates of `mu` by their column names)
#'   and columns `component`, `term` and `estimate` (and with `conf.int =
#'   TRUE` `std.error`, `conf.low` and `conf.high`). `glance()`: a one-row
#'   data frame with `nobs`, `d`, `k` (the number of components fitted),
#'   `df`, `logLik`, `AIC`, `BIC`, `iterations`, `converged` and `hard`.
#' @examples
#' set.seed(4)
#' z <- matrix(rnorm(300), ncol = 3) + c(rep(3, 50), rep(-3, 50))
#' fit <- vmf_mix(z / sqrt(rowSums(z^2)), starts = 2)
#' generics::tidy(fit, conf.int = TRUE)
#' generics::glance(fit)
#' @name tidy.vmf_mix
#' @method tidy vmf_mix
#' @export
tidy.vmf_mix <- function(x, conf.int = FALSE, conf.level = 0.95,
                         threads = getOption("vanomir.threads", 1L), ...) {
  check_true_false(conf.int, "conf.int")
  cf <- coef(x)
  out <- data.frame(component = rep(seq_len(nrow(cf)), ncol(cf)),
                    term = rep(colnames(cf), each = nrow(cf)),
                    estimate = as.vector(cf), stringsAsFactors = FALSE)
  if (conf.int) {
    threads <- check_threads(threads)
    check_number(conf.level, "conf.level")
    if (!(conf.level > 0 && conf.level < 1)) {
      arg_error("'conf.level' must be between 0 and 1", sys.call())
    }
    s <- vmf_mix_se(x, threads)
    if (!is.null(s$note)) warning(simpleWarning(paste("no standard errors:", s$note),
                                                sys.call()))
    lim <- vmf_wald_limits(cf, s$se, conf.level)
    out$std.error <- as.vector(s$se)
    out$conf.low <- as.vector(lim$low)
    out$conf.high <- as.vector(lim$high)
  }
  out
}

#' @rdname tidy.vmf_mix
#' @method glance vmf_mix
#' @export
glance.vmf_mix <- function(x, ...) {
  ll <- logLik(x)
  data.frame(nobs = x$nobs, d = x$d, k = x$k, df = x$df, logLik = as.numeric(ll),
             AIC = stats::AIC(ll), BIC = stats::BIC(ll),
             iterations = x$iterations, converged = x$converged, hard = x$hard)
}
