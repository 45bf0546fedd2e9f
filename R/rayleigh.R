#' Rayleigh test of uniformity, and the V-test
#'
#' Tests whether angles are uniformly distributed on the circle against a
#' unimodal alternative. With `mu = NULL` this is the Rayleigh test: the
#' statistic is the mean resultant length \eqn{\bar R}{Rbar} of the \eqn{n}{n}
#' angles, and the p-value is \eqn{P(\bar R \ge}{P(Rbar >=} observed) for
#' \eqn{n}{n} independent uniform angles.
#'
#' With a direction `mu` this is the V-test (Durand and Greenwood, 1958), whose
#' alternative is concentration about that direction: the statistic is the
#' mean cosine \eqn{\bar C_0 = \sum\cos(y_i - \mu)/n}{C0 = sum(cos(y - mu)) /
#' n}, and the p-value is \eqn{P(\bar C_0 \ge}{P(C0 >=} observed) under
#' uniformity.
#'
#' Both p-values are exact, not the usual large-sample approximations
#' (\eqn{e^{-n\bar R^2}}{exp(-n Rbar^2)} with Greenwood and Durand's
#' correction, and the normal approximation with its Edgeworth terms, which
#' `circular::rayleigh.test()` uses): those step outside \eqn{[0, 1]}{[0, 1]}
#' for tiny samples and lose their relative accuracy in the tail. For one
#' angle the Rayleigh p-value is 1 and the V-test's is
#' \eqn{\arccos(\bar C_0)/\pi}{acos(C0) / pi}; for two the Rayleigh p-value
#' is \eqn{(2/\pi)\arccos(\bar R)}{(2 / pi) acos(Rbar)}. Otherwise both come
#' from the inverse Laplace transforms of the statistics' distributions,
#' \deqn{P(n\bar C_0 \ge v) = \frac{1}{2\pi i}\int I_0(z)^n e^{-zv}
#' \frac{dz}{z},\quad P(n\bar R \ge r) = \frac{1}{2\pi i}\int I_0(z)^n\,
#' 2rK_1(rz)\,dz,}{P(n C0 >= v) = (1 / 2 pi i) int I0(z)^n exp(-z v) / z dz,
#' P(n Rbar >= r) = (1 / 2 pi i) int I0(z)^n 2 r K1(r z) dz,}
#' integrated numerically along the vertical line through the saddle point
#' (the line on which the saddle-point approximation of Lugannani and Rice is
#' the leading term), with the slowly decaying, oscillating tail of the
#' integrand for small \eqn{n}{n} carried off along rays in the complex
#' plane. The p-values have a relative accuracy of about
#' \eqn{10^{-12}}{1e-12} up to thousands of angles (and about
#' \eqn{n \cdot 10^{-16}}{n * 1e-16} beyond), in the bulk and in the tail
#' down to the smallest positive double; they are 0 only where the
#' probability is (\eqn{\bar R = 1}{Rbar = 1} for \eqn{n \ge 2}{n >= 2},
#' \eqn{\bar C_0 = 1}{C0 = 1}) or below that double. The cost is a fraction of
#' a millisecond to a few milliseconds, whatever \eqn{n}{n}.
#'
#' Missing values are dropped. The statistic comes from one native pass over
#' the angles (the resultant sums of [vm_fit()], compensated and added in
#' fixed blocks, so it is the same for every thread count), without a copy
#' of `y`.
#'
#' @param y Numeric vector of angles in `units`, or a `circular` object (read
#'   in its own conventions; see [vanomir-units]).
#' @param mu `NULL` for the Rayleigh test, or a single finite direction for
#'   the V-test, in the units and conventions of `y` (or a `circular`
#'   object).
#' @param units Units of `y` and `mu`, `"radians"` (the default),
#'   `"degrees"` or `"hours"`. When they are not given and `y` cannot sensibly be radians,
#'   a warning says the angles look like degrees.
#' @inheritParams dvm
#' @return An object of class `htest`: `statistic` (`Rbar`, or `C0` for the
#'   V-test), `parameter` (`n`, the angles used), `p.value`, `null.value`,
#'   `alternative`, `method` and `data.name`.
#' @references J. C. Kluyver (1906). A local probability problem.
#'   \emph{Proceedings of the Section of Sciences, Koninklijke Akademie van
#'   Wetenschappen te Amsterdam} \bold{8}, 341--350.
#'
#'   R. Lugannani and S. Rice (1980). Saddle point approximation for the
#'   distribution of the sum of independent random variables. \emph{Advances
#'   in Applied Probability} \bold{12}, 475--490.
#'
#'   J. A. Greenwood and D. Durand (1955). The distribution of
#'   length and components of the sum of n random unit vectors. \emph{Annals
#'   of Mathematical Statistics} \bold{26}, 233--246.
#'
#'   D. Durand and J. A. Greenwood (1958). Modifications of the Rayleigh test
#'   for uniformity in analysis of two-dimensional orientation data.
#'   \emph{Journal of Geology} \bold{66}, 229--238.
#'
#'   K. V. Mardia and P. E. Jupp (2000). \emph{Directional Statistics}.
#'   Wiley.
#' @seealso [vm_gof()] for omnibus tests of uniformity and tests of fit.
#' @examples
#' rayleigh_test(wind)
#' set.seed(1)
#' y <- rvm(20, mu = 1, kappa = 0.5)
#' rayleigh_test(y)
#' rayleigh_test(y, mu = 1)
#' rayleigh_test(c(350, 10, 20, 5, 340, 15), mu = 0, units = "degrees")
#' @export
rayleigh_test <- function(y, mu = NULL, units = c("radians", "degrees", "hours"),
                          threads = getOption("vanomir.threads", 1L)) {
  dname <- paste(deparse(substitute(y)), collapse = " ")
  call <- sys.call()
  a <- angles_in(y, units, missing(units), warn = TRUE, name = "y",
                 defer_degrees = TRUE, keep = TRUE)
  threads <- check_threads(threads, call)
  # Count, missing angles, range and sums in one pass over y as it is.
  st <- vm_resultant(a$x, threads = threads, call = call,
                     warn = function(s) warn_if_degrees(a, s, "y", call))
  if (!is.null(mu)) check_number(unclass(mu), "mu", call = call)
  if (!is.finite(st$C) || !is.finite(st$S)) infinite_error("y", call)
  n <- st$n_kept
  if (n <= .Machine$integer.max) n <- as.integer(n)
  if (n < 1L) too_few_error("y", n, 1L, call)
  if (is.null(mu)) {
    m <- max(abs(st$C), abs(st$S))
    rbar <- if (m > 0) min(m * sqrt((st$C / m)^2 + (st$S / m)^2) / n, 1) else 0
    out <- list(statistic = c(Rbar = rbar), parameter = c(n = n),
                p.value = rayleigh_pvalue(n, rbar),
                null.value = c(`mean resultant length` = 0),
                alternative = "greater",
                method = "Rayleigh test of uniformity",
                data.name = dname)
  } else {
    shown <- format(as.double(unclass(mu)), digits = 4L)
    mu_units <- if (is_circular(mu)) circular_conv(mu, "mu", call)$units
                else a$conv$units
    if (mu_units != "radians") shown <- paste(shown, mu_units)
    mu <- param_in(mu, a$conv)
    # The mean of cos(y - mu), from the same sums.
    c0 <- max(min((st$C * cos(mu) + st$S * sin(mu)) / n, 1), -1)
    out <- list(statistic = c(C0 = c0), parameter = c(n = n),
                p.value = vtest_p(n, c0),
                null.value = c(`mean resultant length towards mu` = 0),
                alternative = "greater",
                method = sprintf("V-test of uniformity against mu = %s",
                                 shown),
                data.name = dname)
  }
  structure(out, class = "htest")
}

# Upper tail of the V-test's mean cosine c0 for n uniform angles.
vtest_p <- function(n, c0) {
  native_uniform_tail(as.double(c0), as.double(n), TRUE)
}

# P-value of the Rayleigh test of uniformity for n angles with mean resultant
# length rbar: P(Rbar >= rbar) under uniformity, exactly (also for summary()
# and glance() of a fit, where n is a total weight: the null distribution
# exists for whole n only, so a fractional total is rounded, to at least 1).
rayleigh_pvalue <- function(n, rbar) {
  native_uniform_tail(as.double(rbar), max(round(as.double(n)), 1), FALSE)
}
