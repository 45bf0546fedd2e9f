# The concentration for a mean resultant length: a start from the native
# Newton-Fourier solver, refined by Newton's method on the accurate ratio.

# Starting values. For rho up to `native_max`, the native Newton-Fourier
# solver (its ratio's 1e-6 tolerance leaves about 1e-5 relative error, which
# two Newton steps remove). Above that it cannot close its bracket, so the
# start is 1 / (b (2 - b)), b = 1 - rho, from the expansion of 1 - A. Its
# entry for starts does not print the message on crossed bracket ends: that
# case is handled here (the midpoint is still a fine start).
native_max <- 0.99

kappa_start <- function(rho, maxit, b = 1 - rho) {
  k <- 1 / (b * (2 - b))
  use <- rho <= native_max
  if (any(use)) {
    nf <- native_solve_kappa_start(rho[use], maxit)
    # Fall back to rho (2 - rho^2) / (1 - rho^2) should it give no usable
    # start.
    r <- rho[use]
    bad <- !(is.finite(nf) & nf > 0)
    nf[bad] <- r[bad] * (2 - r[bad]^2) / (1 - r[bad]^2)
    k[use] <- nf
  }
  k
}

small_rho <- 1e-4

#' The concentration for a given mean resultant length
#'
#' Solves \eqn{A(\kappa) = I_1(\kappa)/I_0(\kappa) = \rho}{A(kappa) =
#' I1(kappa) / I0(kappa) = rho} for \eqn{\kappa}{kappa}: the maximum-likelihood
#' concentration of a von Mises sample whose mean resultant length is `rho`.
#'
#' The root is first located by the package's native Newton-Fourier solver,
#' whose continued-fraction ratio has a tolerance of 1e-6 (so it is only good
#' to about 1e-5 relative, and cannot converge at all for \eqn{\rho}{rho}
#' close to 1; above \eqn{\rho = 0.99}{rho = 0.99} the start comes from the
#' large-\eqn{\kappa}{kappa} expansion instead). It is then refined by
#' Newton's method on an accurate ratio: R's
#' exponentially scaled [besselI()] for \eqn{\kappa \le 100}{kappa <= 100},
#' and above that the asymptotic expansion of \eqn{1 - A(\kappa)}{1 - A(kappa)}
#' in \eqn{1/\kappa}{1/kappa} (13 terms; truncation error below 1e-20
#' relative). For \eqn{\rho \ge 1/2}{rho >= 1/2} the equation is solved as
#' \eqn{1 - A(\kappa) = 1 - \rho}{1 - A(kappa) = 1 - rho}, which keeps its
#' precision as \eqn{\rho}{rho} approaches 1. Since \eqn{A}{A} is increasing
#' and concave, Newton's iterates approach the root from below after the first
#' step. Below \eqn{\rho = 10^{-4}}{rho = 1e-4} the inverted power series
#' \eqn{2\rho + \rho^3 + 5\rho^5/6}{2 rho + rho^3 + 5 rho^5 / 6} is exact to
#' double precision. The result is accurate to about 1e-12 relative over
#' \eqn{[0, 1)}{[0, 1)} (tested against 50-digit roots to 1e-9).
#'
#' The native Newton-Fourier routine on its own (the `.Call` routine
#' `solve_kappa_Newton_Fourier`) is, by design, only as accurate as its
#' ratio's 1e-6 tolerance allows: that error divided by the slope
#' \eqn{A'(\kappa) \approx 1/(2\kappa^2)}{A'(kappa) ~ 1 / (2 kappa^2)} bounds
#' the root's, about 1e-5 relative up to \eqn{\rho = 0.9}{rho = 0.9} and
#' 2.4e-5 up to 0.99. Closer to 1 its ends are thrown about (near
#' \eqn{\rho = 0.9994}{rho = 0.9994} they cross, with its no-convergence
#' message, and were once thrown to a negative value); there the result is
#' held to the Amos-type bounds of [kappa_bounds()], which hold the root and
#' are about \eqn{1.5/\kappa}{1.5 / kappa} wide relative: up to 0.17% off
#' near \eqn{\rho = 0.9994}{rho = 0.9994}, 0.03% at
#' \eqn{\rho = 0.9999}{rho = 0.9999}. Use `solve_kappa()` for full accuracy.
#'
#' In dimension `d` other than 2 (the von Mises-Fisher distribution on the
#' sphere \eqn{S^{d-1}}{S^(d-1)}), the equation is \eqn{A_d(\kappa) =
#' I_{d/2}(\kappa)/I_{d/2-1}(\kappa) = \rho}{A_d(kappa) = I_(d/2)(kappa) /
#' I_(d/2-1)(kappa) = rho}, solved natively by Newton's method started at the
#' lower bound of [kappa_bounds()] with `nu = d/2 - 1` and held inside both
#' bounds: on \eqn{A_d - \rho}{A_d - rho} below \eqn{\rho = 1/2}{rho = 1/2},
#' on \eqn{(1 - A_d) - (1 - \rho)}{(1 - A_d) - (1 - rho)} above, with
#' \eqn{1 - A_d = (A_d' + (d - 1) A_d / \kappa) / (1 + A_d)}{1 - A_d = (A_d' +
#' (d - 1) A_d / kappa) / (1 + A_d)} (a sum of positive terms, so it keeps its
#' relative accuracy where \eqn{A_d}{A_d} rounds to 1). The ratio is Gauss's
#' continued fraction at the tolerance of double precision (a large-argument
#' expansion beyond it). The root is accurate to about 1e-13 relative for `d`
#' from 2 to beyond 1e5 and \eqn{\rho}{rho} up to \eqn{1 - 10^{-12}}{1 -
#' 1e-12} and beyond. `d = 2` keeps the circular method above, so its results
#' are those of the circle's functions.
#'
#' @param rho Numeric vector of mean resultant lengths in \eqn{[0, 1]}{[0, 1]};
#'   `0` gives `0`, `1` gives `Inf`, `NA` gives `NA` and `NaN` gives `NaN`.
#' @param d Numeric vector of dimensions `>= 2` (need not be whole), recycled
#'   with `rho`; `2` is the circle.
#' @param maxit Iteration budget per element, a whole number `>= 1`, for the
#'   native solver and again for the Newton refinement. A warning is given for
#'   elements whose refinement has not converged.
#' @return A numeric vector of concentrations, with the attributes of `rho`.
#' @seealso [vm_fit()], which uses it.
#' @examples
#' solve_kappa(c(0, 0.5, 0.9, 0.999, 1))
#' solve_kappa(0.9, d = c(2, 3, 100))
#' bessel_ratio(solve_kappa(0.9, d = 3), d = 3)
#' rbar <- sqrt(mean(cos(wind))^2 + mean(sin(wind))^2)
#' solve_kappa(rbar)
#' coef(vm_fit(wind))["kappa"]
#' @export
solve_kappa <- function(rho, d = 2, maxit = 100L) {
  check_range(rho, "rho", 0, 1)
  check_range(d, "d", 2)
  maxit <- check_whole(maxit, "maxit", 1L)
  if (length(d) == 0L) arg_error("'d' must not be empty", sys.call())
  if (length(d) != 1L || is.na(d) || d != 2) {
    return(solve_kappa_d(rho, d, maxit))
  }
  at <- attributes(rho)
  rho <- as.double(rho)
  out <- rep(NA_real_, length(rho))
  out[is.nan(rho)] <- NaN
  out[!is.na(rho) & rho == 0] <- 0
  out[!is.na(rho) & rho == 1] <- Inf
  tiny <- which(!is.na(rho) & rho > 0 & rho < small_rho)
  r <- rho[tiny]
  out[tiny] <- 2 * r + r^3 + (5 / 6) * r^5
  todo <- which(!is.na(rho) & rho >= small_rho & rho < 1)
  if (length(todo)) out[todo] <- newton_kappa(rho[todo], maxit)
  attributes(out) <- at
  out
}

# b = 1 - rho, exact for rho >= 1/2 when formed from rho; a caller that has
# 1 - rho more accurately than rho passes it.
newton_kappa <- function(rho, maxit, b = 1 - rho) {
  k <- kappa_start(rho, maxit, b)
  from_one <- rho >= 0.5
  active <- seq_along(rho)
  for (it in seq_len(maxit)) {
    ka <- k[active]
    resid <- ifelse(from_one[active],
                    b[active] - bessel_one_minus_a1(ka),
                    bessel_a1(ka) - rho[active])
    step <- resid / bessel_a1_deriv(ka)
    knew <- ka - step
    # A start above the root can overshoot below zero; halve instead.
    knew <- ifelse(knew > 0, knew, ka / 2)
    k[active] <- knew
    # Convergence is quadratic: once a step is below 1e-10 relative, the
    # error after it is at the level of the ratio's rounding.
    active <- active[!(abs(step) <= 1e-10 * knew)]
    if (!length(active)) break
  }
  if (length(active)) {
    warning(sprintf("solve_kappa: %d of %d values did not converge in %d steps",
                    length(active), length(rho), maxit), call. = FALSE)
  }
  k
}

# The concentration from 1 - rho rather than rho: b = 1 - Rbar keeps its
# relative precision for samples so concentrated that Rbar itself rounds to
# 1 (kappa above about 1e16). b in [0, 1]; 0 gives Inf, NA gives NA. Below
# b = 1e-16, kappa = 1 / (b (2 - b)) from the expansion of 1 - A (whose
# next term is below b^2 relative); elsewhere Newton's method on 1 - A.
solve_kappa_one_minus <- function(b, maxit = 100L) {
  b <- as.double(b)
  if (!anyNA(b) && all(b >= 0 & b <= 1)) {
    # The same start and Newton steps, element by element, in one native call.
    r <- native_kappa_one_minus(b, as.integer(maxit))
    cn <- r$counts
    for (part in list(cn[1:2], cn[3:4])) {
      if (part[2] > 0) {
        warning(sprintf(paste("solve_kappa: %d of %d values did not converge",
                              "in %d steps"), part[2], part[1], maxit),
                call. = FALSE)
      }
    }
    return(r$kappa)
  }
  out <- rep(NA_real_, length(b))
  ok <- !is.na(b)
  out[ok & b == 0] <- Inf
  far <- which(ok & b > 0.5)
  if (length(far)) out[far] <- solve_kappa(1 - b[far], maxit)
  tiny <- which(ok & b > 0 & b < 1e-16)
  out[tiny] <- 1 / (b[tiny] * (2 - b[tiny]))
  mid <- which(ok & b >= 1e-16 & b <= 0.5)
  if (length(mid)) out[mid] <- newton_kappa(1 - b[mid], maxit, b[mid])
  out
}

# solve_kappa in dimension d, natively, element by element; the attributes of
# the longer argument (of rho when of equal length), as R's arithmetic does.
solve_kappa_d <- function(rho, d, maxit) {
  if (any(is.infinite(d))) infinite_error("d", sys.call(-1L))
  at <- if (length(d) > length(rho)) attributes(d) else attributes(rho)
  args <- recycle_args(list(rho, d), call = sys.call(-1L))
  r <- as.double(args[[1]])
  dd <- as.double(args[[2]])
  if (!length(r)) return(numeric(0))
  out <- native_vmf_solve_kappa(r, dd, maxit)
  bad <- attr(out, "unconverged")
  attr(out, "unconverged") <- NULL
  # The circle keeps its own solver, whatever the other elements' d.
  circ <- which(!is.na(dd) & dd == 2)
  if (length(circ)) out[circ] <- solve_kappa(r[circ], 2, maxit)
  if (bad > 0) {
    warning(sprintf("solve_kappa: %d of %d values did not converge in %d steps",
                    as.integer(bad), length(r), maxit), call. = FALSE)
  }
  out[is.na(r) & !is.nan(r)] <- NA_real_
  out[is.na(dd)] <- NA_real_
  attributes(out) <- at
  out
}
