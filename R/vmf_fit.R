#' Fit a von Mises-Fisher distribution
#'
#' Maximum-likelihood fit of the von Mises-Fisher distribution to unit
#' vectors in \eqn{R^d}{R^d}: \eqn{\hat\mu = R/|R|}{mu = R / |R|} and
#' \eqn{\hat\kappa}{kappa} the root of \eqn{A_d(\kappa) = \bar R}{A_d(kappa) =
#' Rbar} ([solve_kappa()] with `d`), \eqn{R = \sum_i w_i x_i}{R = sum w_i x_i}
#' and \eqn{\bar R = |R|/n}{Rbar = |R| / n}.
#'
#' The sums come from one native pass over the matrix (compensated sums over
#' blocks fixed by the number of rows, so the same bits for every thread
#' count); where \eqn{\bar R}{Rbar} is within 1e-6 of 1 a second pass sums
#' \eqn{\sum_i w_i |x_i - \hat\mu|^2/2 = n(1 - \bar R)}{sum w_i |x_i - mu|^2 / 2
#' = n (1 - Rbar)}, from which the concentration is solved, so that it stays
#' accurate however concentrated the sample. The log-likelihood is exactly
#' normalised, \eqn{n \log C_d(\hat\kappa) + \hat\kappa |R|}{n log
#' C_d(kappa) + kappa |R|} (see [dvmf()]).
#'
#' Standard errors are those of the expected information: \eqn{1/(n
#' A_d'(\hat\kappa))}{1 / (n A_d'(kappa))} for \eqn{\hat\kappa}{kappa}, and in
#' the tangent plane at \eqn{\hat\mu}{mu} the covariance \eqn{(I -
#' \hat\mu\hat\mu^T)/(n \hat\kappa \bar R)}{(I - mu mu') / (n kappa Rbar)}
#' (so `vcov()` is singular in the direction of \eqn{\hat\mu}{mu}). The
#' \eqn{(1 - \alpha)}{(1 - alpha)} confidence cone about \eqn{\hat\mu}{mu} has
#' the semi-angle \eqn{\arcsin\sqrt{\chi^2_{d-1, 1-\alpha}/(n\hat\kappa\bar
#' R)}}{asin(sqrt(qchisq(1 - alpha, d - 1) / (n kappa Rbar)))} (`cone` in the
#' fit, at 95%, in radians; [confint()] for other levels).
#'
#' For `d = 2` this is the von Mises fit of the angles of the rows ([vm_fit()]
#' gives the same estimates and log-likelihood).
#'
#' @param x A numeric matrix with one unit vector per row (to within 1e-8;
#'   normalise with `x / sqrt(rowSums(x^2))`), or a [vmf_stats()] object.
#'   Rows holding `NA` are dropped and counted (`n_missing`).
#' @param weights `NULL`, or non-negative finite frequency weights, one per
#'   row: a weight of 2 counts a row twice.
#' @param threads Number of threads for the native passes.
#' @param ... Unused.
#' @return An object of class `vmf_fit`: a list with `mu` (the unit mean
#'   direction), `kappa`, `coefficients` (the components of `mu`, named by the
#'   columns of `x` or `x1`, ..., and `kappa`), `vcov`, `se_kappa`,
#'   `mu_var` (the variance of each tangent component of \eqn{\hat\mu}{mu}),
#'   `cone`, `loglik`, `nobs`, `n_missing`, `mean_resultant_length`,
#'   `one_minus_rbar`, `d`, `stats` and `call`. Methods: `print`, `summary`,
#'   `coef`, `vcov`, `logLik`, `nobs`, `AIC`, `BIC`, `confint`, `simulate`,
#'   `tidy`, `glance`.
#' @seealso [vmf_stats()], [dvmf()], [rvmf()], [solve_kappa()].
#' @examples
#' # Earthquake epicentres off Fiji (datasets::quakes) as unit vectors.
#' lat <- quakes$lat * pi / 180
#' lon <- quakes$long * pi / 180
#' x <- cbind(X = cos(lat) * cos(lon), Y = cos(lat) * sin(lon), Z = sin(lat))
#' fit <- vmf_fit(x)
#' fit
#' # The mean direction back in degrees of latitude and longitude.
#' mu <- fit$mu
#' c(lat = asin(mu[3]), long = atan2(mu[2], mu[1])) * 180 / pi
#' confint(fit)
#'
#' # Simulated data: the estimates recover the parameters.
#' set.seed(2)
#' y <- rvmf(2000, mu = c(1, 0, 0, 0), kappa = 20)
#' coef(vmf_fit(y))
#' @export
vmf_fit <- function(x, ...) UseMethod("vmf_fit")

#' @rdname vmf_fit
#' @export
vmf_fit.default <- function(x, weights = NULL,
                            threads = getOption("vanomir.threads", 1L), ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("vmf_fit")
  call <- sys.call()
  x <- vmf_matrix_in(x, "x", call)
  weights <- vmf_weights_in(weights, nrow(x), call)
  threads <- check_threads(threads, call)
  s <- vmf_stats_matrix(x, weights, threads, call)
  fit <- vmf_fit_stats_one(s, call)
  fit$call <- cl
  fit
}

#' @rdname vmf_fit
#' @export
vmf_fit.vmf_stats <- function(x, ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("vmf_fit")
  call <- sys.call()
  if (!is.null(x$keys)) {
    fits <- lapply(seq_along(x$n), function(k) {
      f <- vmf_fit_stats_one(vmf_stats_subset(x, k), call)
      f$call <- cl
      f
    })
    keys <- x$keys
    attr(fits, "keys") <- keys
    names(fits) <- row_keys(keys)
    class(fits) <- "vmf_fit_grouped"
    return(fits)
  }
  fit <- vmf_fit_stats_one(x, call)
  fit$call <- cl
  fit
}

# The fit of one sample's statistics.
vmf_fit_stats_one <- function(s, call) {
  d <- s$d
  n <- s$n
  if (s$n_rows < 2) too_few_error("x", s$n_rows, 2L, call)
  if (!(n > 0)) arg_error("'weights' must not all be zero", call)
  if (!is.finite(n) || !all(is.finite(s$sums))) {
    arg_error("'weights' are too large: the sums overflow", call)
  }
  sums <- as.double(s$sums)
  len <- sqrt(sum(sums^2))
  if (!(len > 0)) {
    arg_error("'x' has a zero resultant: its mean direction is undefined", call)
  }
  mu <- sums / len
  rbar <- min(len / n, 1)
  # The dispersion about the mean direction, moved from the statistics'
  # reference when they hold a more accurate one.
  disp <- vmf_shift_disp(s$disp, matrix(as.double(s$ref), 1L),
                         matrix(mu, 1L), matrix(sums, 1L))
  b <- disp / n
  if (!(b >= vmf_second_pass_below)) {
    b <- min(max(b, 0), 1)
    if (b == 0) {
      arg_error("'x' holds a single direction: the concentration is infinite",
                call)
    }
    rbar <- 1 - b
    kappa <- if (d == 2) solve_kappa_one_minus(b)
             else native_vmf_kappa_one_minus(b, as.double(d), 100L)
  } else {
    b <- 1 - rbar
    kappa <- solve_kappa(rbar, d)
  }
  kappa <- as.double(kappa)
  if (!is.finite(kappa)) {
    arg_error("'x' is too concentrated: the concentration overflows", call)
  }
  names(mu) <- vmf_coord_names(d, colnames(s$sums))
  # n log C_d(kappa) + kappa |R|, with |R| = n (1 - b) where b is accurate.
  loglik <- n * vmf_log_norm(kappa, d) + kappa * n * (1 - b)
  se_kappa <- 1 / sqrt(n * bessel_ratio_deriv(kappa, d))
  mu_var <- 1 / (n * kappa * rbar)
  cf <- c(mu, kappa = kappa)
  # (I - mu mu') mu_var in one (d + 1)^2 allocation, without the BLAS outer
  # product or a d x d identity (which dominate the fit at high d).
  mu1 <- c(mu, 0)
  vc <- outer(mu1, mu1)
  vc <- (0 - vc) * mu_var
  on_diag <- seq.int(1L, by = d + 2L, length.out = d)
  vc[on_diag] <- (1 - mu^2) * mu_var
  vc[d + 1L, d + 1L] <- se_kappa^2
  dimnames(vc) <- list(names(cf), names(cf))
  nobs <- if (!isTRUE(s$weighted) && n <= .Machine$integer.max) as.integer(n)
          else n
  out <- list(mu = mu, kappa = kappa, coefficients = cf, vcov = vc,
              se_kappa = se_kappa, mu_var = mu_var,
              cone = vmf_cone(0.95, d, mu_var),
              loglik = loglik, nobs = nobs, n_missing = s$n_missing,
              mean_resultant_length = rbar, one_minus_rbar = b, d = d,
              stats = s)
  class(out) <- "vmf_fit"
  out
}

# Semi-angle (radians) of the confidence cone at `level`.
vmf_cone <- function(level, d, mu_var) {
  q <- stats::qchisq(level, d - 1)
  asin(min(1, sqrt(q * mu_var)))
}
