#' The Bessel ratio and its derivative
#'
#' `bessel_ratio` computes \eqn{A_d(\kappa) = I_{d/2}(\kappa) /
#' I_{d/2-1}(\kappa)}{A_d(kappa) = I_(d/2)(kappa) / I_(d/2 - 1)(kappa)}, the
#' mean resultant length of a von Mises-Fisher distribution in dimension `d`
#' (`d = 2` is the circular case, \eqn{I_1/I_0}{I1/I0}), by Gauss's continued
#' fraction, with a three-term power series where \eqn{\kappa \le
#' 10^{-6}}{kappa <= 1e-6} and \eqn{\kappa^2 \le 10^{-6} d}{kappa^2 <= 1e-6 d},
#' and an asymptotic expansion for large \eqn{\kappa}{kappa}.
#' `bessel_ratio_deriv` computes its derivative \eqn{A_d'(\kappa)}{A_d'(kappa)}.
#' Where `A` is `NA` (the default) it is computed directly, to about 1e-13
#' relative at every \eqn{\kappa}{kappa} and `d` (by the continued fraction
#' differentiated term by term, or the derivative of the large-argument
#' expansion; `Inf` only where the derivative exceeds the largest double, as
#' its value \eqn{1/d}{1/d} at 0 does for `d` below 5.6e-309), never from \eqn{1 - A_d^2 - (d - 1) A_d / \kappa}{1 - A_d^2 -
#' (d - 1) A_d / kappa}, which cancels to about \eqn{(d - 1)/(2\kappa^2)}{(d -
#' 1) / (2 kappa^2)}. Where you supply `A`, that formula is used with it, so
#' the result is only as good as your `A` (an error \eqn{\delta}{delta} in it
#' gives one of about \eqn{2\delta}{2 delta} in the derivative).
#'
#' The continued fraction is summed until its latest term falls below 1e-6
#' of the sum, so the ratio is accurate to about 1e-6 relative (at
#' \eqn{\kappa = 10}{kappa = 10} it differs from \eqn{I_1/I_0}{I1/I0} in the
#' eighth digit), for every `d > 0`, however small or large. For full double
#' precision in the circular case use
#' `besselI(k, 1, TRUE) / besselI(k, 0, TRUE)`, or [solve_kappa()] for the
#' inverse (the native Newton-Fourier routine that [solve_kappa()] starts
#' from inherits the 1e-6 tolerance: up to 0.17% off near \eqn{\rho =
#' 0.9994}{rho = 0.9994}). `kappa = Inf` gives the limits 1 and 0. For `d < 1` the
#' derivative changes sign; near its zero its accuracy is absolute, against
#' the size of its terms.
#'
#' Arguments are recycled to a common length, as in R's arithmetic.
#'
#' @param kappa Numeric vector of concentrations `>= 0`.
#' @param d Numeric vector of dimensions `> 0` (need not be whole).
#' @param A Numeric vector of ratios \eqn{A_d(\kappa)}{A_d(kappa)} in
#'   \eqn{[0, 1]}{[0, 1]}, or `NA` to have them computed.
#' @return A numeric vector; `NA` where `kappa` or `d` is `NA`.
#' @seealso [kappa_bounds()], [solve_kappa()].
#' @examples
#' bessel_ratio(c(0.5, 1, 10))
#' besselI(c(0.5, 1, 10), 1) / besselI(c(0.5, 1, 10), 0)
#' bessel_ratio(2, d = 3)           # coth(2) - 1/2
#' bessel_ratio_deriv(c(0, 1, 10))
#' a <- bessel_ratio(5)
#' bessel_ratio_deriv(5, A = a)
#' # The fitted concentration of the wind data reproduces its mean resultant
#' # length.
#' bessel_ratio(coef(vm_fit(wind))[["kappa"]])
#' @export
bessel_ratio <- function(kappa, d = 2) {
  check_range(kappa, "kappa", 0)
  check_range(d, "d", 0, strict = TRUE)
  args <- recycle_args(list(kappa, d))
  k <- args[[1]]
  dd <- args[[2]]
  out <- native_bessel_ratio(k, dd)
  out[which(k == Inf)] <- 1  # where d is NA, restore_na puts NA back
  restore_na(restore_na(out, dd), k)
}

#' @rdname bessel_ratio
#' @export
bessel_ratio_deriv <- function(kappa, d = 2, A = NA_real_) {
  check_range(kappa, "kappa", 0)
  check_range(d, "d", 0, strict = TRUE)
  check_range(A, "A", 0, 1)
  args <- recycle_args(list(kappa, d, A))
  k <- args[[1]]
  dd <- args[[2]]
  out <- native_bessel_ratio_deriv(k, dd, args[[3]])
  out[which(k == Inf)] <- 0  # where d is NA, restore_na puts NA back
  restore_na(restore_na(out, dd), k)
}

#' Amos-type bounds for the concentration, and the inverse of G
#'
#' For \eqn{R_\nu(\kappa) = I_{\nu+1}(\kappa)/I_\nu(\kappa)}{R_nu(kappa) =
#' I_(nu+1)(kappa) / I_nu(kappa)}, `kappa_bounds` gives closed-form lower and
#' upper bounds for the \eqn{\kappa}{kappa} with \eqn{R_\nu(\kappa) =
#' \rho}{R_nu(kappa) = rho}; the circular case is `nu = 0`. Both are built from
#' `ginv`, the inverse of \eqn{G_{\alpha,\beta}(t) = t / (\alpha +
#' \sqrt{t^2 + \beta^2})}{G(t) = t / (alpha + sqrt(t^2 + beta^2))}:
#' \deqn{G^{-1}(\rho) = \rho\,\frac{\alpha + \sqrt{\rho^2\alpha^2 + (1 -
#' \rho^2)\beta^2}}{1 - \rho^2}.}{Ginv(rho) = rho (alpha + sqrt(rho^2 alpha^2
#' + (1 - rho^2) beta^2)) / (1 - rho^2).}
#' The lower bound is the larger of \eqn{G^{-1}(\rho; \nu, \nu +
#' 2)}{Ginv(rho; nu, nu + 2)} and \eqn{G^{-1}(\rho; \nu + 1/2,
#' \sqrt{(\nu + 1/2)(\nu + 3/2)})}{Ginv(rho; nu + 1/2, sqrt((nu + 1/2)(nu +
#' 3/2)))}; the upper bound is \eqn{G^{-1}(\rho; \nu + 1/2, \nu +
#' 3/2)}{Ginv(rho; nu + 1/2, nu + 3/2)}.
#'
#' Arguments are recycled to a common length, as in R's arithmetic.
#'
#' @param rho Numeric vector in \eqn{[0, 1]}{[0, 1]}; `1` gives `Inf`.
#' @param nu Numeric vector of orders `>= 0`.
#' @param alpha Numeric vector `>= 0`.
#' @param beta Numeric vector (it enters squared).
#' @return `kappa_bounds`: a matrix with columns `lower` and `upper`, one row
#'   per element. `ginv`: a numeric vector. `NA` in, `NA` out.
#' @seealso [solve_kappa()], [bessel_ratio()].
#' @examples
#' kappa_bounds(c(0.5, 0.9, 0.99))
#' solve_kappa(c(0.5, 0.9, 0.99))
#' ginv(0.5, alpha = 0.5, beta = 1.5)
#' rbar <- vm_fit(wind)$mean_resultant_length
#' kappa_bounds(rbar)
#' @export
kappa_bounds <- function(rho, nu = 0) {
  check_range(rho, "rho", 0, 1)
  check_range(nu, "nu", 0)
  args <- recycle_args(list(rho, nu))
  r <- args[[1]]
  v <- args[[2]]
  lower <- restore_na(restore_na(native_kappa_lower(r, v), v), r)
  upper <- restore_na(restore_na(native_kappa_upper(r, v), v), r)
  cbind(lower = lower, upper = upper)
}

#' @rdname kappa_bounds
#' @export
ginv <- function(rho, alpha, beta) {
  check_range(rho, "rho", 0, 1)
  check_range(alpha, "alpha", 0)
  check_numeric(beta, "beta")
  args <- recycle_args(list(rho, alpha, beta))
  out <- native_ginv(args[[1]], args[[2]], args[[3]])
  # G rises to 1 only as t grows without bound (alpha = 0 would give 0/0).
  at_one <- !is.na(args[[1]]) & args[[1]] == 1 & !is.na(args[[2]]) &
    !is.na(args[[3]])
  out[at_one] <- Inf
  restore_na(restore_na(restore_na(out, args[[3]]), args[[2]]), args[[1]])
}

# Accurate circular Bessel ratio A(k) = I1(k) / I0(k) and its relatives, for
# the concentration solver and the fitted model's information. Below
# `large_kappa` R's scaled Bessel functions are used; above it, the asymptotic
# expansion of 1 - A(k) in 1/k, whose truncation error there is below 1e-20
# relative (checked against mpmath at k = 50 and 100).
large_kappa <- 100

# Coefficients of 1 - A(k) = sum_i b_i / k^i, i = 1..13 (exact dyadic
# rationals, from the Hankel expansions of I0 and I1).
one_minus_a_coef <- c(1 / 2, 1 / 8, 1 / 8, 25 / 128, 13 / 32, 1073 / 1024,
                      103 / 32, 375733 / 32768, 23797 / 512,
                      55384775 / 262144, 2180461 / 2048,
                      24713030909 / 4194304, 72763141 / 2048)

# sum_i coef[i] * u^(i + shift), by Horner's rule.
poly_u <- function(u, coef, shift) {
  acc <- 0
  for (cf in rev(coef)) acc <- acc * u + cf
  acc * u^shift
}

bessel_a1 <- function(k) {
  out <- numeric(length(k))
  big <- k > large_kappa
  small <- !big
  out[small] <- besselI(k[small], 1, TRUE) / besselI(k[small], 0, TRUE)
  out[big] <- 1 - poly_u(1 / k[big], one_minus_a_coef, 1)
  out
}

# 1 - A(k), accurate to a few ulps for every k > 0.
bessel_one_minus_a1 <- function(k) {
  out <- numeric(length(k))
  big <- k > large_kappa
  small <- !big
  out[small] <- 1 - besselI(k[small], 1, TRUE) / besselI(k[small], 0, TRUE)
  out[big] <- poly_u(1 / k[big], one_minus_a_coef, 1)
  out
}

# A'(k), the slope of the solver's Newton steps and the information of the
# fitted concentration, from the package's native A' (the same routine as
# bessel_ratio_deriv()): it never forms 1 - A^2 - A / k, which cancels to
# 1 / (2 k^2), and is accurate to about 1e-13 relative at every k.
bessel_a1_deriv <- function(k) {
  out <- native_bessel_ratio_deriv(as.double(k), 2, NA_real_)
  out[which(k == Inf)] <- 0
  out
}

# bessel_a1(k), bessel_one_minus_a1(k) and log_bessel_i0e(k) together, with
# the same bits, from one evaluation of each scaled Bessel function (the
# vectorised fits need all three).
bessel_a1_parts <- function(k) {
  a1 <- om1 <- li0 <- numeric(length(k))
  mid <- !(k > 1e5)
  i0 <- besselI(k[mid], 0, TRUE)
  li0[mid] <- log(i0)
  u <- 1 / k[!mid]
  li0[!mid] <- -0.5 * (log_2pi + log(k[!mid])) +
    log1p(u * (1 / 8 + u * (9 / 128 + u * (225 / 3072))))
  big <- k > large_kappa
  small <- !big
  r <- besselI(k[small], 1, TRUE) / i0[small[mid]]
  a1[small] <- r
  om1[small] <- 1 - r
  tail <- poly_u(1 / k[big], one_minus_a_coef, 1)
  a1[big] <- 1 - tail
  om1[big] <- tail
  list(a1 = a1, one_minus_a1 = om1, log_i0e = li0)
}

# log(I0(k) e^-k): R's scaled Bessel function up to 1e5, where it stops;
# above, the asymptotic series (the next term is below 1e-21 relative).
log_bessel_i0e <- function(k) {
  out <- numeric(length(k))
  big <- k > 1e5
  out[!big] <- log(besselI(k[!big], 0, TRUE))
  u <- 1 / k[big]
  out[big] <- -0.5 * (log_2pi + log(k[big])) +
    log1p(u * (1 / 8 + u * (9 / 128 + u * (225 / 3072))))
  out
}
