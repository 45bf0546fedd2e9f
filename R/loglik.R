check_theta <- function(theta, call = sys.call(-1L)) {
  check_numeric(theta, "theta", call)
  if (length(theta) != 2L) {
    arg_error(sprintf("'theta' must have length 2, not %d", length(theta)),
              call)
  }
  as.double(theta)
}

#' Log-likelihood and score of the von Mises model
#'
#' The log-likelihood of angles `y` under the von Mises distribution, and its
#' gradient, in the unconstrained parameters
#' \eqn{\theta = (\theta_1, \theta_2)}{theta = (theta1, theta2)} with
#' \eqn{\mu = 2 \arctan\theta_1}{mu = 2 atan(theta1)} and
#' \eqn{\kappa = \exp\theta_2}{kappa = exp(theta2)}. Both are shaped to be
#' passed to [stats::optim()] as `fn` and `gr` (use
#' `control = list(fnscale = -1)` to maximise).
#'
#' Like [dvm()], `vm_loglik` is exactly normalised: the kernel's rounded
#' log(2 pi) is corrected for. Sums are formed in fixed blocks added in a
#' fixed order, so they have the same bits for every thread count.
#'
#' @param theta Numeric vector of length 2: `c(tan(mu / 2), log(kappa))`.
#' @param y Numeric vector of angles in radians.
#' @param sum If `TRUE` the score summed over `y`, else one row per angle.
#' @inheritParams dvm
#' @return `vm_loglik`: a single number, `NA` if `y` holds `NA`.
#'   `vm_score`: a named numeric vector of length 2 (`theta1`, `theta2`) when
#'   `sum = TRUE`, else a `length(y)` by 2 matrix with those column names;
#'   rows of missing angles are `NA`.
#' @seealso [vm_fit()], which maximises this log-likelihood in closed form.
#' @examples
#' theta <- c(tan(0.3 / 2), log(1.7))
#' vm_loglik(theta, wind)
#' vm_score(theta, wind)
#' head(vm_score(theta, wind, sum = FALSE))
#' opt <- optim(c(0, 0), vm_loglik, vm_score, y = wind, method = "BFGS",
#'              control = list(fnscale = -1))
#' c(mu = 2 * atan(opt$par[1]), kappa = exp(opt$par[2]))
#' coef(vm_fit(wind))
#' @export
vm_loglik <- function(theta, y, threads = getOption("vanomir.threads", 1L)) {
  theta <- check_theta(theta)
  check_numeric(y, "y")
  threads <- check_threads(threads)
  y <- as.double(y)
  if (anyNA(y)) return(missing_sum(y))
  s <- native_density(y, theta, TRUE, TRUE, threads)
  s - length(y) * log_2pi_shortfall
}

#' @rdname vm_loglik
#' @export
vm_score <- function(theta, y, sum = TRUE,
                     threads = getOption("vanomir.threads", 1L)) {
  theta <- check_theta(theta)
  check_numeric(y, "y")
  check_true_false(sum, "sum")
  threads <- check_threads(threads)
  row_names <- names(y)
  y <- as.double(y)
  nms <- c("theta1", "theta2")
  if (sum) {
    if (anyNA(y)) {
      v <- missing_sum(y)
      return(c(theta1 = v, theta2 = v))
    }
    s <- native_score(y, theta, TRUE, threads)
    return(stats::setNames(as.vector(s), nms))
  }
  s <- native_score(y, theta, FALSE, threads)
  if (anyNA(y)) {
    miss <- is.na(y)
    s[miss, ] <- y[miss]
  }
  dimnames(s) <- list(row_names, nms)
  s
}

# The sum over angles some of which are missing: NA rather than NaN when
# any of the missing values is NA, as sum() does.
missing_sum <- function(y) {
  if (any(!is.nan(y[is.na(y)]))) NA_real_ else NaN
}
