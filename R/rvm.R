#' Random angles from the von Mises distribution
#'
#' Draws `n` angles from the von Mises distribution with mean direction `mu`
#' and concentration `kappa`, by the exact rejection method of Best and Fisher
#' (1979), in the package's native core, on `threads` threads. `mu` and
#' `kappa` are recycled over the draws, as [stats::rnorm()] recycles `mean`
#' and `sd`.
#'
#' @section Reproducibility: The draws come from the xoshiro256+ generator
#'   (Blackman and Vigna), as provided by the headers of the `dqrng` package,
#'   seeded from R's random number generator: each call with `n > 0` takes
#'   two 32-bit values from R's generator (advancing it as two [runif()]
#'   draws would), so `set.seed()` makes the draws reproducible. The draws are
#'   cut into blocks of 4096, and each block has its own eight generators,
#'   used side by side, whose states are set by SplitMix64 from the seed and
#'   the block's and the generator's index. The result is therefore the same
#'   for every value of `threads`. R's generator is read only on R's thread,
#'   before the draws. The sampler's arithmetic is IEEE arithmetic only (no
#'   vector versions of the C library's functions), so the draws are also the
#'   same whether the processor runs the AVX2 loops or the plain ones.
#'
#' @section Accuracy: The algorithm's constants are formed so that none
#'   overflows or loses precision for any `kappa` from the smallest positive
#'   double to `.Machine$double.xmax`, and the angle is formed from its
#'   distance to the mean direction (from the sine and the cosine of half
#'   that distance), so concentrated samples keep their relative accuracy:
#'   at `mu = 0` a draw with `kappa = 1e300` is a number of order 1e-150 with
#'   all its digits. `kappa = 0`, and concentrations so small that the
#'   density is uniform in double precision, give uniform angles;
#'   `kappa = Inf` gives `mu` (reduced into the interval below).
#'
#' @param n Number of draws, a single whole number from 0 to 2^52 (R's
#'   longest vector). As in [stats::rnorm()], a vector of length above 1
#'   stands for its length.
#' @param mu Mean directions in `units`, recycled over the draws; or a
#'   `circular` object: the draws are then a `circular` object in its units,
#'   zero and rotation, reduced as its `modulo` says.
#' @param kappa Concentrations `>= 0`, recycled over the draws.
#' @param threads Number of threads, a whole number `>= 1`. Requests above
#'   the number of processors are capped. The default is the option
#'   `vanomir.threads`, or 1. The draws do not depend on it.
#' @param units Units of `mu` and of the draws, `"radians"` (the default),
#'   `"degrees"` (the draws are then in \eqn{[-180, 180)}) or `"hours"`
#'   (in \eqn{[-12, 12)}); see [vanomir-units].
#' @return A numeric vector of `n` angles in \eqn{[-\pi, \pi)}{[-pi, pi)}:
#'   each draw is `mu` plus a von Mises deviate, reduced modulo
#'   \eqn{2\pi}{2 pi} into that interval. As [stats::rnorm()] does, a draw
#'   whose `mu` or `kappa` is `NA` is `NA`, and a draw with `kappa < 0` or an
#'   infinite `mu` is `NaN`, with a warning.
#' @references D. J. Best and N. I. Fisher (1979). Efficient simulation of the
#'   von Mises distribution. \emph{Applied Statistics} \bold{28}(2), 152--157.
#' @seealso [dvm()], [vm_fit()].
#' @examples
#' set.seed(1)
#' x <- rvm(5, mu = 1, kappa = 10)
#' x
#' # The same draws on two threads.
#' set.seed(1)
#' identical(rvm(5, mu = 1, kappa = 10, threads = 2), x)
#' # One mean direction per draw.
#' rvm(4, mu = c(0, pi / 2, pi, -pi / 2), kappa = 100)
#' fit <- vm_fit(wind)
#' sim <- rvm(1000, coef(fit)["mu"], coef(fit)["kappa"])
#' coef(vm_fit(sim))
#' @export
rvm <- function(n, mu = 0, kappa = 1,
                threads = getOption("vanomir.threads", 1L),
                units = c("radians", "degrees", "hours")) {
  # One plain mu and kappa in radians with a plain count: straight to the
  # sampler (the same draws and warning as below, without the checks' cost).
  if (missing(units) && is.double(n) && length(n) == 1L &&
      is.null(attributes(n)) && !is.na(n) && n >= 1 &&
      n <= 4503599627370496 && n == round(n) &&
      is.double(mu) && length(mu) == 1L && is.null(attributes(mu)) &&
      is.double(kappa) && length(kappa) == 1L && is.null(attributes(kappa)) &&
      is.integer(threads) && length(threads) == 1L && !is.na(threads) &&
      threads >= 1L) {
    out <- native_draw(n, mu, kappa, rng_seed_words(), threads)
    if (anyNA(out)) warning(simpleWarning("NAs produced", sys.call()))
    return(out)
  }
  n <- draw_count(n, sys.call())
  check_numeric(mu, "mu")
  check_numeric(kappa, "kappa")
  threads <- check_threads(threads)
  conv <- units_conv(units, mu)
  mu <- param_in(mu, conv)
  kappa <- as.double(kappa)
  if (n == 0) return(angles_out(numeric(0), conv))
  if (length(mu) == 0L || length(kappa) == 0L) {
    warning(simpleWarning("NAs produced", sys.call()))
    return(rep(NA_real_, n))
  }
  out <- native_draw(n, mu, kappa, rng_seed_words(), threads)
  # A draw is NA or NaN exactly where its mu or kappa is missing, mu
  # infinite or kappa negative, as rnorm warns: one pass over the draws
  # instead of copies of the parameters the draws use.
  if (anyNA(out)) warning(simpleWarning("NAs produced", sys.call()))
  angles_out(out, conv, wrap = conv$circular)
}

# The number of draws as a double: a single whole number in [0, 2^52], or
# the length of a longer vector.
draw_count <- function(n, call) {
  if (is_numberish(n) && length(n) > 1L) return(as.double(length(n)))
  limit <- 4503599627370496  # R's longest vector, 2^52
  if (is_numberish(n) && length(n) == 1L && !is.na(n) && n > limit) {
    arg_error(sprintf("'n' must be at most %.0f, not %s", limit, format(n)),
              call)
  }
  if (!is_numberish(n) || is.logical(n) || length(n) != 1L || is.na(n) ||
      n != round(n) || n < 0) {
    shown <- if (is_numberish(n) && length(n) == 1L) format(n)
             else describe_type(n)
    arg_error(sprintf("'n' must be a single whole number >= 0, not %s", shown),
              call)
  }
  as.double(n)
}
