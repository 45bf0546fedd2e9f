#' Random angles from the von Mises distribution
#'
#' Draws `n` angles from the von Mises distribution with mean direction `mu`
#' and concentration `kappa`, by the exact rejection method of Best and Fisher
#' (1979), using R's random number generator: `set.seed()` makes the draws
#' reproducible.
#'
#' The algorithm's constants are formed in a way that keeps full precision at
#' both ends of the range of `kappa` (values as small as 1e-300, and as large
#' as 1e15), and the angle is formed from the distance to the mean direction,
#' so highly concentrated samples keep their relative accuracy. `kappa = 0`
#' gives uniform angles.
#'
#' @param n Number of draws, a single whole number from 0 to
#'   `.Machine$integer.max`. As in
#'   [stats::rnorm()], a vector of length above 1 stands for its length.
#' @param mu Mean direction, a single finite number in `units`, or a
#'   `circular` object: the draws are then a `circular` object in its units,
#'   zero and rotation.
#' @param kappa Concentration, a single finite number `>= 0`.
#' @param units Units of `mu` and of the draws, `"radians"` (the default) or
#'   `"degrees"`; see [vanomir-units].
#' @return A numeric vector of `n` angles in \eqn{[-\pi, \pi)}{[-pi, pi)}
#'   (\eqn{[-180, 180)} in degrees): each draw is `mu` plus a von Mises
#'   deviate, reduced modulo a full turn into that interval, so the draws
#'   centre on `mu` wrapped into it. For a circular `mu`, a `circular` object
#'   reduced as its `modulo` says.
#' @references D. J. Best and N. I. Fisher (1979). Efficient simulation of the
#'   von Mises distribution. \emph{Applied Statistics} \bold{28}(2), 152--157.
#' @seealso [dvm()], [vm_fit()].
#' @examples
#' set.seed(1)
#' x <- rvm(5, mu = 1, kappa = 10)
#' x
#' fit <- vm_fit(wind)
#' sim <- rvm(1000, coef(fit)["mu"], coef(fit)["kappa"])
#' coef(vm_fit(sim))
#' @export
rvm <- function(n, mu = 0, kappa = 1, units = c("radians", "degrees")) {
  if (is_numberish(n) && length(n) > 1L) n <- length(n)
  if (is_numberish(n) && length(n) == 1L && !is.na(n) &&
      n > .Machine$integer.max) {
    arg_error(sprintf("'n' must be at most %d, not %s", .Machine$integer.max,
                      format(n)), sys.call())
  }
  n <- check_whole(n, "n", 0L)
  check_number(mu, "mu")
  check_number(kappa, "kappa", lower = 0)
  conv <- units_conv(units, mu)
  mu <- param_in(mu, conv)
  kappa <- as.double(kappa)
  dev <- if (kappa > 0) best_fisher(n, kappa) else stats::runif(n, -pi, pi)
  # Reduce mu first: %% warns of lost accuracy for huge arguments.
  angles_out(wrap_angle(atan2(sin(mu), cos(mu)) + dev), conv,
             wrap = conv$circular)
}

# Angles reduced into [-pi, pi).
wrap_angle <- function(x) {
  out <- (x + pi) %% (2 * pi) - pi
  # %% can return its modulus itself through rounding.
  out[out >= pi] <- -pi
  out
}

# n deviates from the von Mises distribution centred at 0, kappa > 0.
best_fisher <- function(n, kappa) {
  s <- sqrt(1 + 4 * kappa^2)
  tau <- 1 + s
  root <- sqrt(2 * tau)
  # rho = (tau - sqrt(2 tau)) / (2 kappa), and 1 - rho, without cancellation.
  rho <- 2 * kappa / (tau + root)
  one_minus_rho <- (1 + 1 / (s + 2 * kappa) + root) / (tau + root)
  # r = (1 + rho^2) / (2 rho), and r - 1.
  r_minus_1 <- one_minus_rho^2 / (2 * rho)
  r <- 1 + r_minus_1
  if (!is.finite(r)) {
    # Concentration so small that the density is uniform in double precision.
    return(stats::runif(n, -pi, pi))
  }
  out <- numeric(n)
  done <- 0L
  while (done < n) {
    m <- n - done
    u1 <- stats::runif(m)
    u2 <- stats::runif(m)
    u3 <- stats::runif(m)
    # z = cos(pi u1); f = (1 + r z) / (r + z), kept as
    # 1 - f = (r - 1)(1 - z) / ((r - 1) + (1 + z)), with 1 - z and 1 + z
    # formed without cancellation.
    one_minus_z <- 2 * sinpi(u1 / 2)^2
    one_plus_z <- 2 * cospi(u1 / 2)^2
    one_minus_f <- r_minus_1 * one_minus_z / (r_minus_1 + one_plus_z)
    cc <- kappa * (r_minus_1 + one_minus_f)
    ok <- cc * (2 - cc) - u2 > 0 | log(cc / u2) + 1 - cc >= 0
    k <- sum(ok)
    if (k > 0L) {
      # acos(f) = 2 asin(sqrt((1 - f) / 2)), accurate when f is near 1.
      a <- 2 * asin(sqrt(pmin(one_minus_f[ok] / 2, 1)))
      out[done + seq_len(k)] <- ifelse(u3[ok] < 0.5, -a, a)
      done <- done + k
    }
  }
  out
}
