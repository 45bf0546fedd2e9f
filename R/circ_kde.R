# The von Mises kernel density estimate on the circle: exact on the angles
# for small samples, else from one native binning pass and the Fourier
# series of the binned sample (R's fft).

# The binned estimate's tolerance: its largest difference from the exact
# estimate, relative to the exact estimate's maximum.
kde_tolerance <- 1e-6

# Grid points of the binned sample: a power of two from 2^10 to 2^22.
kde_fine_min <- 1024
kde_fine_max <- 4194304

# Up to this many angle-grid pairs the estimate is evaluated exactly.
kde_exact_pairs <- 2^20

#' Kernel density estimate on the circle
#'
#' The von Mises kernel density estimate
#' \deqn{\hat f(\theta) = \frac{1}{W}\sum_i w_i
#'   \frac{\exp(\nu\cos(\theta - y_i))}{2\pi I_0(\nu)}}{f(theta) = (1 / W)
#'   sum w_i exp(nu cos(theta - y_i)) / (2 pi I0(nu))}
#' of a sample of angles \eqn{y_i}{y_i} with weights \eqn{w_i}{w_i} (total
#' \eqn{W}{W}), on a grid of `n` equally spaced points of the circle. The
#' bandwidth is the kernel's concentration \eqn{\nu}{nu}: larger is
#' narrower.
#'
#' @section Bandwidth:
#' `bw = "taylor"` (the default) is Taylor's (2008) plug-in rule
#' \deqn{\nu = \left(\frac{3 n \hat\kappa^2 I_2(2\hat\kappa)}{4\sqrt\pi
#'   I_0(\hat\kappa)^2}\right)^{2/5}}{nu = (3 n kappa^2 I2(2 kappa) / (4
#'   sqrt(pi) I0(kappa)^2))^(2/5)}
#' with \eqn{\hat\kappa}{kappa} the maximum-likelihood concentration of the
#' sample ([vm_fit()]) and \eqn{n}{n} its size (the total weight): good
#' for unimodal samples, too wide for multimodal ones. `"ml-cv"`
#' maximises the likelihood cross-validation criterion
#' \eqn{\sum_i w_i \log\hat f_{-i}(y_i)}{sum w_i log f_-i(y_i)},
#' `"ls-cv"` minimises the least-squares criterion
#' \eqn{\int\hat f^2 - 2\sum_i (w_i/W)\hat f_{-i}(y_i)}{int f^2 - 2 sum (w_i
#' / W) f_-i(y_i)}, where \eqn{\hat f_{-i}}{f_-i} leaves out one unit of
#' weight at \eqn{y_i}{y_i} (the sample expanded by its frequency weights;
#' without weights, the angle itself). Both search \eqn{\nu}{nu} from 0.01
#' to 100 times Taylor's value (at least 100, at most \eqn{10^6}{1e6}), on a
#' logarithmic scan refined by [stats::optimize()], and warn when the best
#' is at the upper end (as with tied or rounded angles). The least-squares
#' criterion is computed from the sample's trigonometric moments in closed
#' form; the likelihood criterion from all pairs of angles up to 500
#' angles, above that from the binned sample. A number is taken as the
#' concentration itself.
#'
#' @section Exact and binned estimates:
#' With `method = "exact"` the sum above is evaluated at every grid point.
#' With `method = "binned"` one native pass (threaded, with the same result
#' for every thread count) spreads each angle's weight over the two nearest
#' points of a fine regular grid of \eqn{m}{m} points (linear binning), and
#' the estimate is the Fourier series of the binned sample,
#' \eqn{\frac{1}{2\pi}\sum_k \rho_k c_k e^{ik\theta}}{(1 / (2 pi)) sum_k
#' rho_k c_k exp(i k theta)} with \eqn{\rho_k = I_k(\nu)/I_0(\nu)}{rho_k =
#' I_k(nu) / I_0(nu)} the kernel's coefficients and \eqn{c_k}{c_k} the
#' binned sample's, from R's [stats::fft()]. Linear binning moves each
#' kernel by less than \eqn{h^2/8}{h^2 / 8} times its second derivative
#' (\eqn{h = 2\pi/m}{h = 2 pi / m}), so \eqn{m}{m} is the power of two from
#' \eqn{2^{10}}{2^10} to \eqn{2^{22}}{2^22} with \eqn{h^2\nu/2 \le
#' 10^{-6}}{h^2 nu / 2 <= 1e-6}: the binned estimate is then within
#' \eqn{10^{-6}}{1e-6} of the exact one relative to its maximum,
#' \eqn{\max|\hat f_b - \hat f| \le 10^{-6}\max\hat f}{max |f_b - f| <=
#' 1e-6 max f} (checked in the package's tests on samples from uniform to
#' sharply multimodal). Far out in the tails, where the estimate is many
#' orders of magnitude below its maximum, the relative difference there is
#' larger. `"auto"` (the default) is exact when the sample times the grid
#' is at most \eqn{2^{20}}{2^20} pairs (2048 angles on 512 points), or when
#' the kernel is too narrow for the finest grid; else binned.
#'
#' @param x Numeric vector of angles in `units`, or a `circular` object (read
#'   in its own units, zero and rotation; axes if its type is
#'   `"directions"`).
#' @param bw The bandwidth: `"taylor"`, `"ml-cv"`, `"ls-cv"` (see
#'   "Bandwidth"), or a single positive number, the kernel's concentration.
#' @param n Number of grid points, a whole number from 2 to
#'   \eqn{2^{20}}{2^20}: the grid is \eqn{j \cdot t/n}{j t / n}, \eqn{j =
#'   0, \ldots, n-1}{j = 0, ..., n - 1}, with \eqn{t}{t} one turn in the
#'   data's units.
#' @param weights `NULL` or frequency weights, one per angle, finite and
#'   `>= 0`, not all zero, as in [vm_fit()].
#' @param threads Threads of the binning pass.
#' @param na.action How missing angles are handled, as in [vm_fit()].
#' @param units Units of `x`, as in [vm_fit()].
#' @param method `"auto"`, `"exact"` or `"binned"` (see "Exact and binned
#'   estimates").
#' @return An object of class `circ_kde`: a list with `x` (the grid, in the
#'   data's units and conventions), `y` (the density there, per unit of
#'   `x`), `bw` (the kernel's concentration), `bw_method`, `n` (the number
#'   of angles used), `nobs` (their total weight), `method` (`"exact"` or
#'   `"binned"`), `fine_grid` (the binned sample's grid points, `NA` when
#'   exact), `na.action`, `conventions`, `data.name` and `call`. Methods:
#'   `print()`, `plot()` ([plot.circ_kde()]), `lines()` and `predict()`
#'   ([predict.circ_kde()]).
#' @references Taylor, C. C. (2008). Automatic bandwidth selection for
#'   circular density estimation. *Computational Statistics & Data
#'   Analysis* 52, 3493--3500.
#' @seealso [plot.circ_kde()], [predict.circ_kde()].
#' @examples
#' d <- circ_kde(wind)
#' d
#' plot(d, template = "geographics")
#' # Two modes: cross-validation follows them, Taylor's rule smooths them.
#' x <- c(rvm(200, 0, 8), rvm(100, 2.5, 8))
#' circ_kde(x, bw = "ls-cv")$bw
#' circ_kde(x)$bw
#' predict(circ_kde(x, bw = 20), c(0, 2.5))
#' # Degrees: the density is per degree.
#' sum(circ_kde(wind * 180 / pi, units = "degrees")$y) * 360 / 512
#' @export
circ_kde <- function(x, bw = "taylor", n = 512L, weights = NULL,
                     threads = getOption("vanomir.threads", 1L),
                     na.action = stats::na.omit,
                     units = c("radians", "degrees", "hours"),
                     method = c("auto", "exact", "binned")) {
  cl <- match.call()
  call <- sys.call()
  data_name <- paste(deparse(substitute(x), 500L), collapse = " ")
  ang <- angles_in(x, units, missing(units), warn = TRUE, name = "x",
                   defer_degrees = TRUE, keep = TRUE)
  conv <- ang$conv
  y <- ang$x
  bw_method <- kde_check_bw(bw, call)
  n_grid <- check_whole(n, "n", 2L, call)
  if (n_grid > 2^20) {
    arg_error(sprintf("'n' must be at most %d grid points, not %s", 2^20,
                      format(n)), call)
  }
  method <- check_choice(method, "method", c("auto", "exact", "binned"), call)
  weights <- check_weights(weights, length(y), values = TRUE, call = call)
  threads <- check_threads(threads, call)
  na.action <- check_na_action(na.action, parent.frame(), call)
  if (!is.double(y)) y <- as.double(y)
  st <- vm_resultant(y, weights, threads = threads, call = call,
                     warn = function(s) warn_if_degrees(ang, s, "x", call))
  omitted <- NULL
  if (st$n_missing > 0) {
    plain <- y
    attributes(plain) <- NULL
    kept <- na.action(plain)
    omitted <- attr(kept, "na.action")
    kept <- as.double(kept)
    if (anyNA(kept)) na_left_error("x", call)
    if (!is.null(weights) && !is.null(omitted)) {
      weights <- weights[-as.vector(omitted)]
    }
    y <- kept
  }
  if (!is.finite(st$C) || !is.finite(st$S) || !is.finite(st$n)) {
    if (any(is.infinite(y))) infinite_error("x", call)
    arg_error("'weights' are too large: the sums overflow", call)
  }
  need <- if (bw_method == "given") 1L else 2L
  if (st$n_kept < need) too_few_error("x", st$n_kept, need, call)
  if (!(st$n > 0)) arg_error("'weights' must not all be zero", call)
  W <- st$n
  nu_taylor <- NULL
  if (bw_method != "given") {
    if (!st$distinct) one_angle_error("x", call)
    # As vm_fit() does: 1 - Rbar from a second pass when the first leaves
    # it imprecise (very concentrated samples).
    first <- fit_from_stats(st$n, st$C, st$S, distinct = TRUE)
    kappa <- first$kappa
    if (!(first$one_minus_rbar >= second_pass_below)) {
      disp <- vm_dispersion(y, first$mu, weights, threads = threads)
      kappa <- fit_from_stats(st$n, st$C, st$S, disp = disp,
                              distinct = TRUE)$kappa
    }
    if (is.na(kappa)) {
      arg_error("'x' is too concentrated: the concentration overflows", call)
    }
    nu_taylor <- kde_bw_taylor(W, kappa)
  }
  binned_cv <- bw_method %in% c("ml-cv", "ls-cv") &&
    st$n_kept > kde_cv_exact_max
  binned <- NULL
  nu <- switch(bw_method,
    given = as.double(bw),
    taylor = nu_taylor,
    {
      hi <- min(max(100, 100 * nu_taylor), kde_cv_nu_cap)
      if (binned_cv) {
        # The criteria need less than the estimate's tolerance.
        m <- min(kde_fine_grid(hi, 1e-5), kde_fine_max)
        cb <- kde_bin(y, weights, m, threads)
        binned <- list(ck = stats::fft(cb)[seq_len(kde_kmax(hi) + 1L)] / W,
                     cb = cb)
      }
      if (is.null(weights)) {
        kde_bw_cv(bw_method, y, NULL, W, hi, binned, call)
      } else {
        pos <- weights > 0
        kde_bw_cv(bw_method, y[pos], weights[pos], W, hi, binned, call)
      }
    })
  if (!is.finite(nu)) {
    arg_error("'bw' comes out infinite: the angles are too concentrated", call)
  }
  turn <- full_turn(conv)
  grid <- (seq_len(n_grid) - 1L) * (turn / n_grid)
  theta <- to_internal(grid, conv)
  m <- kde_fine_grid(nu)
  if (method == "auto") {
    method <- if (as.double(st$n_kept) * n_grid <= kde_exact_pairs ||
                  m > kde_fine_max) "exact" else "binned"
  }
  out <- list(x = grid, bw = nu, bw_method = bw_method,
              n = as.integer(st$n_kept), nobs = if (is.null(weights)) {
                as.integer(st$n_kept)
              } else W,
              method = method, fine_grid = NA_real_)
  if (method == "exact") {
    keep <- if (is.null(weights)) y else y[weights > 0]
    wk <- if (is.null(weights)) NULL else weights[weights > 0]
    out$data <- list(y = keep, w = wk, W = W)
    dens <- kde_exact(theta, keep, wk, W, nu)
  } else {
    if (m > kde_fine_max) {
      warning(simpleWarning(sprintf(paste0(
        "the kernel (concentration %s) is too narrow for the finest binning ",
        "grid: the binned estimate may differ from the exact one by more ",
        "than %g of its maximum; use method = \"exact\""),
        format(nu, digits = 4L), kde_tolerance), call = call))
      m <- kde_fine_max
    }
    cb <- if (!is.null(binned) && length(binned$cb) == m) binned$cb
          else kde_bin(y, weights, m, threads)
    r <- kde_rho(nu)
    ck <- stats::fft(cb)[seq_along(r)] / W
    out$fine_grid <- m
    out$coef <- r * ck
    dens <- kde_series_grid(theta[1L], if (conv$rotation == "clock") -1 else 1,
                            n_grid, out$coef)
  }
  out$y <- density_out(dens, conv)
  out$na.action <- omitted
  out$conventions <- conv
  out$data.name <- data_name
  out$call <- cl
  out <- out[c("x", "y", "bw", "bw_method", "n", "nobs", "method",
               "fine_grid", "na.action", "conventions", "data.name", "call",
               intersect(c("data", "coef"), names(out)))]
  class(out) <- "circ_kde"
  out
}

kde_check_bw <- function(bw, call) {
  choices <- c("taylor", "ml-cv", "ls-cv")
  if (is.character(bw)) {
    return(check_choice(bw, "bw", choices, call))
  }
  if (!is_numberish(bw) || is.logical(bw) || length(bw) != 1L ||
      !is.finite(bw) || !(bw > 0)) {
    shown <- if (is_numberish(bw) && length(bw) == 1L) format(bw)
             else if (is_numberish(bw)) sprintf("of length %d", length(bw))
             else describe_type(bw)
    arg_error(sprintf(paste0(
      "'bw' must be a single finite number > 0 (the kernel's concentration) ",
      "or one of \"taylor\", \"ml-cv\", \"ls-cv\", not %s"), shown), call)
  }
  "given"
}

# The fine grid for concentration nu: the power of two with
# (2 pi / m)^2 nu / 2 <= kde_tolerance, at least kde_fine_min (and more than
# twice the Fourier terms used); may exceed kde_fine_max, which callers
# check.
kde_fine_grid <- function(nu, tolerance = kde_tolerance) {
  need <- 2 * pi * sqrt(nu / (2 * tolerance))
  need <- max(need, 4 * kde_kmax(nu), kde_fine_min)
  2^ceiling(log2(need))
}

kde_bin <- function(y, weights, m, threads) {
  if (!is.null(weights) && !is.double(weights)) weights <- as.double(weights)
  out <- native_kde_bin(y, weights, as.double(m), as.integer(threads))
  attr(out, "skipped") <- NULL
  out
}

# The exact estimate at theta (radians) from angles y, weights w (NULL: 1
# each) of total W, in blocks of angles so that no matrix exceeds 2^20
# entries. exp(nu (cos d - 1)) is exp(-2 nu sin^2(d / 2)), exact for small d.
kde_exact <- function(theta, y, w, W, nu) {
  out <- numeric(length(theta))
  if (length(theta) == 0L) return(out)
  step <- max(1L, floor(2^20 / length(theta)))
  for (s in seq(1L, length(y), by = step)) {
    idx <- s:min(s + step - 1L, length(y))
    e <- exp(-2 * nu * sin(outer(theta, y[idx], "-") / 2)^2)
    out <- out + if (is.null(w)) rowSums(e) else as.vector(e %*% w[idx])
  }
  out * kde_peak(nu) / W
}

# The Fourier series (1 / (2 pi)) (1 + 2 Re sum_{k >= 1} a_k exp(i k theta))
# at theta, from a_0 .. a_K, in blocks of points.
kde_series <- function(theta, a) {
  K <- length(a) - 1L
  out <- rep(1 / (2 * pi), length(theta))
  if (K < 1L || length(theta) == 0L) return(out)
  k <- seq_len(K)
  ar <- Re(a[-1L])
  ai <- Im(a[-1L])
  step <- max(1L, floor(2^20 / K))
  for (s in seq(1L, length(theta), by = step)) {
    idx <- s:min(s + step - 1L, length(theta))
    ph <- outer(theta[idx], k)
    out[idx] <- out[idx] + (cos(ph) %*% ar - sin(ph) %*% ai) / pi
  }
  out
}

# The same series on the grid theta_j = z0 + s 2 pi j / N, j = 0..N-1
# (s = 1 or -1), by one inverse fft of length N: the terms k = -K..K, each
# turned by exp(i k z0), folded onto their residues s k mod N.
kde_series_grid <- function(z0, s, N, a) {
  K <- length(a) - 1L
  k <- -K:K
  ak <- c(Conj(rev(a[-1L])), a) * exp(1i * k * z0)
  idx <- (s * k) %% N + 1
  b <- complex(real = as.vector(rowsum(Re(ak), idx, reorder = TRUE)),
               imaginary = as.vector(rowsum(Im(ak), idx, reorder = TRUE)))
  full <- complex(N)
  full[sort(unique(idx))] <- b
  Re(stats::fft(full, inverse = TRUE)) / (2 * pi)
}

#' Density of a kernel density estimate at new angles
#'
#' @param object A [circ_kde()] result.
#' @param newdata Angles in the units and conventions of the data the
#'   estimate was made from (or a `circular` object, read in its own); `NA`
#'   gives `NA`.
#' @param ... Unused.
#' @return The estimated density at `newdata`, per unit of the data, from
#'   the angles themselves for an exact estimate and from the binned
#'   sample's Fourier series for a binned one (within the tolerance stated
#'   in [circ_kde()]).
#' @examples
#' d <- circ_kde(wind, bw = 10)
#' predict(d, c(0, pi / 2, NA))
#' @export
predict.circ_kde <- function(object, newdata, ...) {
  call <- sys.call()
  if (missing(newdata)) return(object$y)
  conv <- object$conventions
  check_numeric(newdata, "newdata", call)
  theta <- if (is_circular(newdata)) {
    to_internal(unclass(newdata), circular_conv(newdata, "newdata", call))
  } else {
    to_internal(newdata, conv)
  }
  out <- rep(NA_real_, length(theta))
  ok <- is.finite(theta)
  if (any(is.infinite(theta))) infinite_error("newdata", call)
  dens <- if (object$method == "exact") {
    kde_exact(theta[ok], object$data$y, object$data$w, object$data$W,
              object$bw)
  } else {
    kde_series(theta[ok], object$coef)
  }
  out[ok] <- density_out(dens, conv)
  out
}

#' @export
print.circ_kde <- function(x, digits = NULL, ...) {
  digits <- check_digits(digits)
  conv <- x$conventions
  cat("von Mises kernel density estimate\n")
  print_call(x$call)
  bwm <- switch(x$bw_method, given = "given",
                taylor = "Taylor's plug-in rule",
                "ml-cv" = "likelihood cross-validation",
                "ls-cv" = "least-squares cross-validation")
  cat(sprintf("Data: %s (%s angles%s), %s\n", x$data.name,
              format(x$n, big.mark = ","),
              if (!identical(x$nobs, x$n)) {
                sprintf(", total weight %s", format(x$nobs, digits = digits))
              } else "", describe_conv(conv)))
  cat(sprintf("Bandwidth: concentration %s (%s)\n",
              format(x$bw, digits = digits), bwm))
  cat(sprintf("Grid: %d points; %s\n", length(x$x),
              if (x$method == "exact") "exact evaluation"
              else sprintf(paste0("binned on %s points (within %g of the ",
                                  "exact estimate's maximum)"),
                           format(x$fine_grid, big.mark = ","),
                           kde_tolerance)))
  top <- which.max(x$y)
  cat(sprintf("Density (per %s): from %s to %s, highest at %s\n",
              unit_word(conv$units), format(min(x$y), digits = digits),
              format(x$y[top], digits = digits),
              format(x$x[top], digits = digits)))
  invisible(x)
}
