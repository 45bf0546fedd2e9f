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
#' Like [dvm()], `vm_loglik` is exactly normalised. Sums are formed in fixed
#' blocks added in a fixed order, so they have the same bits for every thread
#' count.
#'
#' Angles in degrees (`units = "degrees"`, or a `circular` object in
#' degrees or hours) are turned into radians; \eqn{\mu}{mu} is then in
#' radians, measured from the angles' own zero and in their own rotation, so
#' that `theta[1]` is `tan(mu / 2)` of a fit's `mu` in those units taken to
#' radians. The log-likelihood is that of the density per unit of the
#' angles (as [dvm()] and a fit's `logLik()`); the score does not depend on
#' the units.
#'
#' @param theta Numeric vector of length 2: `c(tan(mu / 2), log(kappa))`,
#'   with `mu` in radians.
#' @param y Numeric vector of angles in `units`, or a `circular` object, read
#'   in its own units, zero and rotation.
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
#' # Degrees: theta's mu in radians, the log-likelihood per degree.
#' deg <- wind * 180 / pi
#' fit <- vm_fit(deg, units = "degrees")
#' theta_deg <- c(tan(coef(fit)[["mu"]] * pi / 360), log(coef(fit)[["kappa"]]))
#' vm_loglik(theta_deg, deg, units = "degrees")
#' logLik(fit)
#' @export
vm_loglik <- function(theta, y, threads = getOption("vanomir.threads", 1L),
                      units = c("radians", "degrees", "hours")) {
  theta <- check_theta(theta)
  threads <- check_threads(threads)
  ang <- sample_radians(y, units, missing(units), sys.call())
  y <- ang$y
  if (anyNA(y)) return(missing_sum(y))
  s <- native_density_mu_kappa(y, 2 * atan(theta[1L]), exp(theta[2L]), TRUE,
                               TRUE, threads)
  if (ang$scale == 1) s else s + length(y) * log(ang$scale)
}

#' @rdname vm_loglik
#' @export
vm_score <- function(theta, y, sum = TRUE,
                     threads = getOption("vanomir.threads", 1L),
                     units = c("radians", "degrees", "hours")) {
  theta <- check_theta(theta)
  check_true_false(sum, "sum")
  threads <- check_threads(threads)
  row_names <- names(y)
  y <- sample_radians(y, units, missing(units), sys.call())$y
  mu <- 2 * atan(theta[1L])
  kappa <- exp(theta[2L])
  nms <- c("theta1", "theta2")
  if (sum) {
    if (anyNA(y)) {
      v <- missing_sum(y)
      return(c(theta1 = v, theta2 = v))
    }
    s <- native_score_mu_kappa(y, mu, kappa, TRUE, threads)
    return(stats::setNames(as.vector(s), nms))
  }
  s <- native_score_mu_kappa(y, mu, kappa, FALSE, threads)
  if (anyNA(y)) {
    miss <- is.na(y)
    s[miss, ] <- y[miss]
  }
  dimnames(s) <- list(row_names, nms)
  s
}

# The angles y in radians, by their units alone, as a plain double vector,
# with their conventions and radians per unit. Zero and rotation are left
# out: theta's mu is measured from the angles' own zero in their own
# rotation, in which frame the model is the von Mises model of y in radians.
sample_radians <- function(y, units, missing_units, call) {
  ang <- angles_in(y, units, missing_units, name = "y", call = call)
  conv <- ang$conv
  scale <- unit_scale(conv)
  r <- if (conv$zero == 0 && conv$rotation == "counter") ang$x
       else to_internal(y, replace(conv, c("zero", "rotation"),
                                   list(0, "counter")))
  list(y = r, conv = conv, scale = scale)
}

# The sum over angles some of which are missing: NA rather than NaN when
# any of the missing values is NA, as sum() does.
missing_sum <- function(y) {
  if (any(!is.nan(y[is.na(y)]))) NA_real_ else NaN
}
