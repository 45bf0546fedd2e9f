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
#' @param y Numeric vector of angles in `units`, or a `circular` object (read
#'   in its own units, zero and rotation). At least two non-missing angles,
#'   and not all equal (else the concentration is infinite).
#' @param units Units of `y`, `"radians"` (the default) or `"degrees"`; see
#'   [vanomir-units]. When they are not given and `y` cannot sensibly be
#'   radians (all values in \eqn{[-360, 360]} and spanning more than
#'   \eqn{2\pi}{2 pi}), a warning says the angles look like degrees.
#' @param na.action A function (or its name) that handles missing values, as
#'   in [stats::lm()]: [stats::na.omit()] (the default) or
#'   [stats::na.exclude()] drop them and the fit reports how many,
#'   [stats::na.fail()] stops.
#' @inheritParams dvm
#' @param ... Further arguments for the methods.
#' @return An object of class `vm_fit`, a list with `coefficients` (named
#'   `mu`, in \eqn{(-\pi, \pi]}{(-pi, pi]}, and `kappa`), `vcov`, `loglik`,
#'   `nobs`, `mean_resultant_length`, `score` (the gradient of the
#'   log-likelihood in `mu` and `kappa` at the estimate, from the score
#'   kernel: zero up to rounding), `y` (the angles used), `na.action` and
#'   `call`. Methods: `coef()`, `vcov()`, `logLik()` (so `AIC()` and `BIC()`
#'   work), `nobs()`, `confint()`, `print()`, `summary()` and `plot()`.
#' @seealso [confint.vm_fit()], [plot.vm_fit()], [vm_loglik()].
#' @section Units:
#'   `mu` (in \eqn{(-\pi, \pi]}{(-pi, pi]}, or \eqn{(-180, 180]} degrees),
#'   its standard error and its row and column of `vcov` are in the units and
#'   conventions of `y`; `kappa` is unitless; `loglik` is that of the density
#'   per unit of `y`, so `AIC()` compares fits in the same units. The list
#'   also holds `conventions` (units, zero, rotation of the data), and `y`
#'   holds the angles in radians counter-clockwise from 0. Further methods:
#'   `residuals()`, `fitted()`, and `tidy()` and `glance()` (generics).
#' @examples
#' fit <- vm_fit(wind)
#' fit
#' summary(fit)
#' confint(fit)
#' AIC(fit)
#' vm_fit(c(wind[1:20], NA), threads = 2)
#' vm_fit(c(350, 5, 10, 355, 0, 20), units = "degrees")
#' @export
vm_fit <- function(y, ...) UseMethod("vm_fit")

#' @rdname vm_fit
#' @export
vm_fit.default <- function(y, threads = getOption("vanomir.threads", 1L),
                           na.action = stats::na.omit,
                           units = c("radians", "degrees"), ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("vm_fit")
  check_numeric(y, "y")
  ang <- angles_in(y, units, missing(units), warn = TRUE, name = "y")
  y <- ang$x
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
  fit_in_units(structure(list(coefficients = coefs, vcov = vc, loglik = loglik,
                 nobs = n, mean_resultant_length = rbar, score = score, y = y,
                 na.action = omitted, call = cl),
            class = "vm_fit"), ang$conv)
}
