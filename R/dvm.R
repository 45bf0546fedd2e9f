#' The von Mises density
#'
#' Density (or log-density) of the von Mises distribution with mean direction
#' `mu` and concentration `kappa` at the angles `x`,
#' \deqn{f(x) = \frac{\exp(\kappa \cos(x - \mu))}{2\pi I_0(\kappa)},}{f(x) =
#' exp(kappa cos(x - mu)) / (2 pi I0(kappa)),}
#' evaluated by the package's multi-threaded kernel. `x`, `mu` and `kappa`
#' are recycled to the length of the longest, as in [stats::dnorm()].
#'
#' A single finite `mu` and `kappa` take the fast vector kernel; other
#' parameters take a path that evaluates each element with its own
#' \eqn{I_0(\kappa)}{I0(kappa)} (once per run of equal concentrations, on
#' the kernel's threads). Both take
#' `mu` and `kappa` as given and form the log-density as
#' \eqn{-2\kappa\sin^2((x - \mu)/2) - \log(2\pi I_0(\kappa)e^{-\kappa})}{-2
#' kappa sin((x - mu)/2)^2 - log(2 pi I0(kappa) exp(-kappa))}, which keeps
#' its relative accuracy near the mode and for every concentration up to the
#' largest double. The single-parameter kernel takes
#' \eqn{I_0}{I0} from R's scaled Bessel function up to 1e5 and from its
#' asymptotic expansion above (where R's gives up); the other path from the
#' package's own series and expansion, as accurate as R's.
#'
#' Plain numbers given without `units` are radians. A `mu` that looks like
#' degrees there -- every finite value within \eqn{[-360, 360]}, one of them
#' beyond \eqn{2\pi}{2 pi} -- gives a warning: `units` applies to `x` and
#' `mu` alike, so give `mu` in radians, say `units = "degrees"` if `x` is in
#' degrees too, or `units = "radians"` to silence it.
#'
#' @param x Numeric vector (or array) of angles in `units`, any real value;
#'   or a `circular` object, read in its own units, zero and rotation.
#' @param mu Mean directions, in the units and conventions of `x` (or a
#'   `circular` object, read in its own).
#' @param kappa Concentrations `>= 0`; `0` gives the uniform density
#'   \eqn{1/(2\pi)}{1/(2 pi)}, `Inf` the point mass at `mu` (`Inf` at `x ==
#'   mu`, 0 elsewhere, as `dnorm(x, mu, sd = 0)`).
#' @param log If `TRUE`, the log-density is returned.
#' @param threads Number of threads for the kernel, a whole number `>= 1`.
#'   Requests above the number of processors are capped, and small inputs
#'   run on one thread whatever is asked: for them a call costs less than
#'   starting a second thread (measured in `bench/fit.R`). Results do not
#'   depend on the thread count. The default is the option
#'   `vanomir.threads`, or 1.
#' @param units Units of the angles, `"radians"` (the default), `"degrees"`
#'   or `"hours"`; see [vanomir-units]. For a `circular` object they come from
#'   the object.
#' @return A numeric vector of the longest argument's length (0 if any is
#'   empty), with the attributes (names, dim) of `x` when `x` is that long
#'   but not the `circular` class, as [stats::dnorm()] returns: the density
#'   per unit of the angles' units (per degree for degrees, integrating to 1
#'   over 360 degrees; `circular::dvonmises()` returns a density per radian
#'   even for degrees). As there, `NA` and `NaN` in any argument
#'   give `NA` and `NaN` in that element, and `kappa < 0` or an infinite `mu`
#'   give `NaN` with a warning.
#' @seealso [rvm()], [vm_loglik()], [vm_fit()].
#' @examples
#' dvm(c(0, pi / 2, pi), mu = 0, kappa = 2)
#' integrate(dvm, -pi, pi, mu = 1, kappa = 5)$value   # 1
#' dvm(c(0, 90, 180), mu = 0, kappa = 2, units = "degrees")  # per degree
#' # One mean direction and concentration per angle.
#' dvm(0, mu = c(0, 1, 2), kappa = c(1, 10, 100))
#' fit <- vm_fit(wind)
#' dvm(0.3, coef(fit)["mu"], coef(fit)["kappa"], threads = 2)
#' @export
dvm <- function(x, mu = 0, kappa = 1, log = FALSE,
                threads = getOption("vanomir.threads", 1L),
                units = c("radians", "degrees", "hours")) {
  # The common small call -- plain angles, one mean direction that cannot
  # look like degrees, one concentration, the defaults -- straight to the
  # kernel: the checks below would cost many times the kernel at small n.
  # The tests are written out: a helper's call would cost as much as the
  # kernel.
  if (missing(units) && is.double(x) && is.null(attributes(x)) &&
      is.double(mu) && length(mu) == 1L && is.null(attributes(mu)) &&
      is.finite(mu) && abs(mu) <= 2 * pi &&
      is.double(kappa) && length(kappa) == 1L && is.null(attributes(kappa)) &&
      is.finite(kappa) && kappa >= 0 &&
      is.logical(log) && length(log) == 1L && !is.na(log) &&
      is.integer(threads) && length(threads) == 1L && !is.na(threads) &&
      threads >= 1L) {
    return(native_density_mu_kappa(x, mu, kappa, log, FALSE, threads))
  }
  check_numeric(x, "x")
  check_numeric(mu, "mu")
  check_numeric(kappa, "kappa")
  check_true_false(log, "log")
  threads <- check_threads(threads)
  ang <- angles_in(x, units, missing(units))
  if (missing(units)) warn_degree_mu(mu, ang$conv, sys.call())
  mu_r <- param_in(mu, ang$conv)
  x <- ang$x
  if (!is.null(ang$attrs)) attributes(x) <- ang$attrs
  if (length(mu) == 1L && length(kappa) == 1L && is.finite(mu) &&
      is.finite(kappa) && kappa >= 0) {
    return(density_out(dvm_kernel(x, mu_r, as.double(kappa), log, threads),
                       ang$conv, log))
  }
  out <- native_density_recycled(as.double(x), mu_r, as.double(kappa), log,
                                 threads)
  # No parameter is longer than the result, and only a NaN in it can come
  # from an infinite mu or a negative kappa: one pass over the result, and
  # the parameters read only when it holds one.
  if (anyNA(out) && (any(is.infinite(mu)) || any(kappa < 0, na.rm = TRUE))) {
    warning(simpleWarning("NaNs produced", sys.call()))
  }
  # As R's arithmetic: the attributes of the first argument of full length.
  n <- length(out)
  from <- if (length(x) == n) x else if (length(mu) == n) mu else kappa
  attributes(out) <- plain_attrs(from)
  density_out(out, ang$conv, log)
}

# The single-parameter kernel: the fast case, with mu and kappa as given.
dvm_kernel <- function(x, mu, kappa, log, threads) {
  at <- attributes(x)
  y <- as.double(x)
  # The kernel passes missing angles on as they are (NA stays NA).
  out <- native_density_mu_kappa(y, mu, kappa, log, FALSE, threads)
  attributes(out) <- at
  out
}

# A plain mu given to a density in radians that cannot sensibly be radians:
# every finite value within a full turn in degrees of zero, and one of them
# beyond 2 pi (dvm(x, mu = 90) meant in degrees). A mean direction is rarely
# given beyond a turn in radians, so unlike the data's test one value
# suffices.
warn_degree_mu <- function(mu, conv, call) {
  if (conv$units != "radians" || is_circular(mu) || length(mu) == 0L) return()
  m <- suppressWarnings(max(abs(mu[is.finite(mu)])))
  if (is.finite(m) && m > 2 * pi && m <= 360) {
    warning(simpleWarning(paste0(
      "the mean direction 'mu' looks like degrees (beyond 2 pi) while 'x' ",
      "is in radians; give it in radians (mu * pi / 180), say units = ",
      "\"degrees\" if 'x' is in degrees too, or units = \"radians\" to ",
      "silence this"), call = call))
  }
}
