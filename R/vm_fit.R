#' Fit a von Mises distribution by maximum likelihood
#'
#' The maximum-likelihood estimates of the mean direction and concentration
#' of a von Mises sample, in closed form from its sufficient statistics
#' \eqn{n = \sum w}{n = sum w}, \eqn{C = \sum w \cos y}{C = sum w cos y} and
#' \eqn{S = \sum w \sin y}{S = sum w sin y}: the mean direction
#' \eqn{\hat\mu = \mathrm{atan2}(S, C)}{mu = atan2(S, C)} and the
#' concentration that solves \eqn{I_1(\kappa)/I_0(\kappa) = \bar R}{I1(kappa)
#' / I0(kappa) = Rbar}, the mean resultant length ([solve_kappa()]).
#'
#' The statistics come from one pass of the package's resultant kernel over
#' the angles (threaded, with no copy of the data), which also drops and
#' counts missing values and finds the range for the degrees warning. The
#' fit's `y` then refers to the caller's vector: with missing values or
#' attributes, as a view that leaves them out and copies only when its data
#' are used. Its sums are compensated and added in fixed blocks, so they are
#' accurate to about 2 eps |C| plus the rounding of the vector cos and sin
#' (a few ulp per term), and the fit is identical from run to run and for
#' every thread count. For a highly concentrated sample (\eqn{1 - \bar R <
#' 10^{-6}}{1 - Rbar < 1e-6}) a second pass sums \eqn{2\sin^2((y -
#' \hat\mu)/2)}{2 sin^2((y - mu)/2)}, which gives \eqn{1 - \bar R}{1 - Rbar}
#' without cancellation, and the concentration is solved from it: samples
#' whose \eqn{\bar R}{Rbar} rounds to 1 (concentrations above about 1e16)
#' still fit, as long as they hold two or more distinct angles.
#'
#' The log-likelihood \eqn{n(\kappa\bar R - \log(2\pi I_0(\kappa)))}{n
#' (kappa Rbar - log(2 pi I0(kappa)))} is exactly normalised, with the scaled
#' Bessel function and, above \eqn{\kappa = 10^5}{kappa = 1e5}, its
#' asymptotic series. The covariance matrix is the inverse of the Fisher
#' information of the von Mises model, \eqn{n\,\mathrm{diag}(\kappa A(\kappa),
#' A'(\kappa))}{n diag(kappa A(kappa), A'(kappa))} with \eqn{A = I_1/I_0}{A =
#' I1/I0}; at the estimate it equals the observed information. The standard
#' errors are formed without overflow up to \eqn{\kappa = 10^{308}}{kappa =
#' 1e308}; a variance beyond the largest double (that of \eqn{\kappa}{kappa},
#' about \eqn{2\kappa^2/n}{2 kappa^2 / n}, past \eqn{\kappa = 10^{154}}{kappa
#' = 1e154}) is `Inf` in `vcov`, while `summary()` still shows its finite
#' standard error.
#'
#' @param y Numeric vector of angles in `units`, or a `circular` object (read
#'   in its own units, zero and rotation; axes if its type is
#'   `"directions"`). At least two non-missing angles, and not all equal
#'   (else the concentration is infinite). Logical values and matrices of
#'   more than one column are refused: fit each sample on its own, or with
#'   `group`.
#' @param units Units of `y`, `"radians"` (the default), `"degrees"` or
#'   `"hours"`; see [vanomir-units]. When they are not given and `y` cannot sensibly be
#'   radians (all values in \eqn{[-360, 360]} and spanning more than
#'   \eqn{2\pi}{2 pi}), a warning says the angles look like degrees.
#' @param weights `NULL` or frequency weights, one per angle: finite and
#'   `>= 0` (an `NA` or negative weight is an error), not all zero. The fit
#'   is that of the data with each angle repeated as often as its weight
#'   says (a binned wind rose with counts, say): `nobs()` is the total
#'   weight, and the log-likelihood, `AIC()`, `BIC()` and standard errors
#'   are those of the expanded data. Weights need not be whole numbers; the
#'   same formulas then apply to the total weight. Only their ratios matter
#'   to the estimates: weights multiplied by any positive constant give the
#'   same fit, with the log-likelihood and the total weight multiplied by it
#'   (an error if the total exceeds the largest double).
#' @param na.action A function (or its name) that handles missing values, as
#'   in [stats::lm()]: [stats::na.omit()] (the default) or
#'   [stats::na.exclude()] drop them (with their weights) and the fit reports
#'   how many, [stats::na.fail()] stops. It is applied when `y` has missing
#'   values.
#' @param bias If `TRUE`, the concentration is the maximum-likelihood
#'   estimate \eqn{\hat\kappa}{kappa} with Best and Fisher's (1981)
#'   small-sample bias correction: \eqn{\max(\hat\kappa - 2/(n\hat\kappa),
#'   0)}{max(kappa - 2 / (n kappa), 0)} when \eqn{\hat\kappa < 2}{kappa < 2},
#'   else \eqn{(n-1)^3\hat\kappa/(n^3+n)}{(n - 1)^3 kappa / (n^3 + n)}, with
#'   \eqn{n}{n} the total weight. The log-likelihood, score and covariance
#'   are then those at the corrected estimate.
#' @inheritParams dvm
#' @param ... Further arguments for the methods.
#' @return An object of class `vm_fit`, a list with `coefficients` (named
#'   `mu`, in \eqn{(-\pi, \pi]}{(-pi, pi]} for radians, and `kappa`), `vcov`, `loglik`,
#'   `nobs` (an integer without weights, the total weight with them),
#'   `mean_resultant_length`, `score` (the gradient of the log-likelihood in
#'   `mu` and `kappa` at the estimate, from the statistics: zero up to
#'   rounding), `y` (the angles used), `weights` (`NULL` or the weights
#'   used), `stats` (the statistics `n`, `C`, `S`, the second pass's sum
#'   `dispersion` or `NULL`, and `one_minus_rbar`), `na.action` and `call`.
#'   Methods: `coef()`, `vcov()`, `logLik()` (so `AIC()` and `BIC()` work),
#'   `nobs()`, `confint()`, `print()`, `summary()` and `plot()`.
#' @seealso [confint.vm_fit()], [plot.vm_fit()], [vm_loglik()].
#' @section Units:
#'   `mu` (in \eqn{(-\pi, \pi]}{(-pi, pi]} for radians, \eqn{[0, 360)} for
#'   degrees, \eqn{[0, 24)} for hours: "Ranges" in [vanomir-units]),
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
#'
#' # A wind rose: counts per 30-degree sector, as frequency weights.
#' breaks <- seq(0, 2 * pi, length.out = 13)
#' sectors <- breaks[-13] + pi / 12
#' counts <- tabulate(findInterval(wind, breaks), 12)
#' vm_fit(sectors, weights = counts)
#'
#' # Very close angles still fit: the concentration is huge but finite.
#' coef(vm_fit(c(0, 1e-9)))
#' @export
vm_fit <- function(y, ...) UseMethod("vm_fit")

#' @rdname vm_fit
#' @export
vm_fit.default <- function(y, weights = NULL,
                           threads = getOption("vanomir.threads", 1L),
                           na.action = stats::na.omit,
                           units = c("radians", "degrees", "hours"), bias = FALSE,
                           group = NULL, ...) {
  if (!is.null(group)) {
    return(vm_fit(stats_of_numeric(y, weights, group, threads, units,
                                   missing(units), "y", sys.call()),
                  bias = bias))
  }
  cl <- match.call()
  cl[[1L]] <- as.name("vm_fit")
  call <- sys.call()
  # A short plain sample fits on a path without the general one's
  # bookkeeping (units, weights, missing values), which at small n costs far
  # more than the pass; anything else, and any sample that would need that
  # bookkeeping or an error, takes the general path below.
  if (is.null(weights) && missing(units) && is.double(y) &&
      is.null(attributes(y)) && length(y) < small_fit_below &&
      isFALSE(bias) && identical(na.action, stats::na.omit)) {
    threads <- check_threads(threads)
    fit <- vm_fit_small(y, threads, cl, call)
    if (!is.null(fit)) return(fit)
  }
  check_numeric(y, "y")
  # The angles as they are (attributes and missing values included): the
  # native pass reads their values in place, drops and counts the missing
  # ones and finds the range for the degrees warning.
  ang <- angles_in(y, units, missing(units), warn = TRUE, name = "y",
                   defer_degrees = TRUE, keep = TRUE)
  y <- ang$x
  # The values are checked in the native pass, without a copy.
  weights <- check_weights(weights, length(y), values = FALSE, call = call)
  # Only the ratios of the weights matter to the estimates; weights far from
  # 1 are fitted divided by a power of two (exactly), so that no sum loses
  # precision to underflow, and what grows with the total weight is scaled
  # back below.
  given_weights <- weights
  wscale <- weight_scale(weights)
  if (wscale != 1) weights <- weights / wscale
  threads <- check_threads(threads)
  na.action <- check_na_action(na.action, parent.frame(), call)
  if (!is.double(y)) y <- as.double(y)
  st <- vm_resultant(y, weights, threads = threads, call = call,
                     warn = function(s) warn_if_degrees(ang, s, "y", call))
  omitted <- NULL
  kept <- NULL
  # The weights as long as y, for a second pass over it.
  pass_weights <- weights
  if (st$n_missing > 0) {
    if (identical(na.action, stats::na.omit) ||
        identical(na.action, stats::na.exclude)) {
      # What these do to a vector, from the pass's count and the first
      # missing angle's position: the sums already leave the missing angles
      # out.
      omitted <- native_na_positions(y, st$first_missing, st$n_missing)
      class(omitted) <- if (identical(na.action, stats::na.omit)) "omit"
                        else "exclude"
      if (!is.null(weights)) {
        weights <- weights[-omitted]
        given_weights <- given_weights[-omitted]
      }
    } else {
      y <- as.double(y)
      attributes(y) <- NULL
      kept <- na.action(y)
      omitted <- attr(kept, "na.action")
      kept <- as.double(kept)
      if (anyNA(kept)) na_left_error("y", call)
      if (!is.null(weights)) {
        if (!is.null(omitted)) {
          weights <- weights[-as.vector(omitted)]
          given_weights <- given_weights[-as.vector(omitted)]
        }
        if (length(weights) != length(kept)) {
          arg_error("'na.action' must drop whole observations", call)
        }
      }
      y <- kept
      pass_weights <- weights
      st <- vm_resultant(y, weights, threads = threads, call = call)
    }
  }
  if (!is.finite(st$C) || !is.finite(st$S) || !is.finite(st$n)) {
    if (any(is.infinite(y))) infinite_error("y", call)
    arg_error("'weights' are too large: the sums overflow", call)
  }
  if (st$n_kept < 2) {
    too_few_error("y", st$n_kept, 2L, call)
  }
  if (!(st$n > 0)) arg_error("'weights' must not all be zero", call)
  if (!st$distinct) {
    one_angle_error("y", call)
  }
  # A second pass for 1 - Rbar only when the first leaves it imprecise.
  disp <- NULL
  # The statistics are finite and n > 0 (checked above): the scalar fit
  # directly, without fit_from_stats()'s checks for vectors of groups.
  first <- fit_one(st$n, st$C, st$S, distinct = TRUE)
  if (!(first$one_minus_rbar >= second_pass_below)) {
    # Missing angles are left out of this sum too.
    disp <- vm_dispersion(y, first$mu, pass_weights, threads = threads)
  }
  fit <- if (is.null(disp)) first
         else fit_from_stats(st$n, st$C, st$S, disp = disp, distinct = TRUE)
  if (is.na(fit$kappa)) {
    arg_error("'y' is too concentrated: the concentration overflows", call)
  }
  if (wscale != 1) {
    fit <- fit_weights_scaled(fit, wscale)
    st[c("n", "C", "S")] <- lapply(st[c("n", "C", "S")], `*`, wscale)
    if (!is.null(disp)) disp <- disp * wscale
    if (!is.finite(st$n)) {
      arg_error("'weights' are too large: their total overflows", call)
    }
  }
  fit <- bias_corrected_if(bias, fit, st)
  kappa <- fit$kappa
  coefs <- c(mu = fit$mu, kappa = kappa)
  # The inverse Fisher information, from the standard errors: formed so
  # that it is finite wherever the variances are.
  # The fit has them at its own kappa and n: reused unless either changed.
  same <- !isTRUE(bias) && wscale == 1
  vc <- vcov_template
  vc[1L] <- (if (same) fit$se_mu else se_mu_one(kappa, st$n))^2
  vc[4L] <- (if (same) fit$se_kappa else se_kappa_one(kappa, st$n))^2
  nobs <- if (is.null(weights) && st$n <= .Machine$integer.max) {
    as.integer(st$n)
  } else {
    st$n
  }
  out <- list(coefficients = coefs, vcov = vc, loglik = fit$loglik,
                 nobs = nobs, mean_resultant_length = fit$rbar,
                 score = c(mu = fit$score_mu, kappa = fit$score_kappa),
                 y = kept_angles(y, st$n_missing),
                 weights = given_weights,
                 stats = list(n = st$n, C = st$C, S = st$S, dispersion = disp,
                              one_minus_rbar = fit$one_minus_rbar),
                 na.action = omitted, call = cl)
  class(out) <- "vm_fit"
  fit_in_units(out, ang$conv)
}

vcov_template <- matrix(0, 2L, 2L, dimnames = list(c("mu", "kappa"), c("mu", "kappa")))

# Below this length a plain sample takes vm_fit_small(); a fallback to the
# general path repeats its pass, which is cheap at that length.
small_fit_below <- 4096L

# vm_fit() of a plain double vector in radians without attributes, weights or
# missing values, with the general path's operations in the same order (so
# the same object, to the bit); NULL when the sample needs more than that
# (missing or infinite values, too few or equal angles, a second pass for
# 1 - Rbar), for the general path to handle or report.
vm_fit_small <- function(y, threads, cl, call) {
  st <- native_resultant(y, NULL, NULL, 1L, threads)
  n <- st$n
  if (st$n_missing > 0 || !is.finite(st$C) || !is.finite(st$S) ||
      !is.finite(n) || st$n_kept < 2 || !(n > 0) || !st$distinct) {
    return(NULL)
  }
  # 1 - Rbar as fit_one() finds it, before the solve, so that a sample left
  # to the general path is solved (and any warning given) only once.
  C <- st$C
  S <- st$S
  m <- max(abs(C), abs(S))
  len <- if (m > 0) m * sqrt((C / m)^2 + (S / m)^2) else 0
  if (!(1 - min(len / n, 1) >= second_pass_below)) return(NULL)
  fit <- fit_one(n, C, S, distinct = TRUE)
  if (is.na(fit$kappa)) return(NULL)
  if (range_looks_like_degrees(st$lo, st$hi)) degrees_warning("y", call)
  vc <- vcov_template
  vc[1L] <- fit$se_mu^2
  vc[4L] <- fit$se_kappa^2
  out <- list(coefficients = c(mu = reduce_signed(fit$mu, 2 * pi), kappa = fit$kappa),
              vcov = vc, loglik = fit$loglik, nobs = as.integer(n),
              mean_resultant_length = fit$rbar,
              score = c(mu = fit$score_mu, kappa = fit$score_kappa),
              y = y, weights = NULL,
              stats = list(n = n, C = C, S = S, dispersion = NULL,
                           one_minus_rbar = fit$one_minus_rbar),
              na.action = NULL, call = cl, conventions = plain_radians)
  class(out) <- "vm_fit"
  out
}

plain_radians <- plain_conv("radians")
