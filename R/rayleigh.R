#' Rayleigh test of uniformity, and the V-test
#'
#' Tests whether angles are uniformly distributed on the circle against a
#' unimodal alternative. With `mu = NULL` this is the Rayleigh test: the
#' statistic is the mean resultant length \eqn{\bar R}{Rbar}, and the p-value
#' is \eqn{e^{-z}}{exp(-z)}, \eqn{z = n\bar R^2}{z = n Rbar^2}, multiplied for
#' fewer than 50 angles by the second-order correction
#' \deqn{1 + \frac{2z - z^2}{4n} - \frac{24z - 132z^2 + 76z^3 - 9z^4}{288n^2}}{
#' 1 + (2z - z^2) / (4n) - (24z - 132z^2 + 76z^3 - 9z^4) / (288 n^2)}
#' (Greenwood and Durand, 1955; Mardia and Jupp, 2000, section 6.3), the
#' approximation that `circular::rayleigh.test()` uses too.
#'
#' With a direction `mu` this is the V-test (Durand and Greenwood, 1958), whose
#' alternative is concentration about that direction: the statistic is the
#' mean cosine \eqn{\bar C_0 = \sum\cos(y_i - \mu)/n}{C0 = sum(cos(y - mu)) /
#' n}, and the p-value is the upper tail of \eqn{z_0 = \sqrt{2n}\,\bar
#' C_0}{z0 = sqrt(2n) C0} from the normal approximation with its
#' Edgeworth-type correction to order \eqn{1/n^2}{1/n^2} (Mardia and Jupp,
#' 2000, section 6.3).
#'
#' Missing values are dropped. The p-value is clipped into \eqn{[0, 1]}{[0,
#' 1]}, as the corrections can step outside it for tiny samples.
#'
#' @param y Numeric vector of angles in `units`, or a `circular` object (read
#'   in its own conventions; see [vanomir-units]).
#' @param mu `NULL` for the Rayleigh test, or a single finite direction for
#'   the V-test, in the units and conventions of `y` (or a `circular`
#'   object).
#' @param units Units of `y` and `mu`, `"radians"` (the default),
#'   `"degrees"` or `"hours"`. When they are not given and `y` cannot sensibly be radians,
#'   a warning says the angles look like degrees.
#' @return An object of class `htest`: `statistic` (`Rbar`, or `C0` for the
#'   V-test), `parameter` (`n`, the angles used), `p.value`, `null.value`,
#'   `alternative`, `method` and `data.name`.
#' @references J. A. Greenwood and D. Durand (1955). The distribution of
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
rayleigh_test <- function(y, mu = NULL, units = c("radians", "degrees", "hours")) {
  dname <- paste(deparse(substitute(y)), collapse = " ")
  a <- angles_in(y, units, missing(units), warn = TRUE, name = "y")
  if (!is.null(mu)) check_number(unclass(mu), "mu")
  y <- a$x
  y <- y[!is.na(y)]
  if (any(!is.finite(y))) {
    infinite_error("y", sys.call())
  }
  n <- length(y)
  if (n < 1L) too_few_error("y", n, 1L, sys.call())
  if (is.null(mu)) {
    rbar <- sqrt(sum(cos(y))^2 + sum(sin(y))^2) / n
    out <- list(statistic = c(Rbar = rbar), parameter = c(n = n),
                p.value = rayleigh_pvalue(n, rbar),
                null.value = c(`mean resultant length` = 0),
                alternative = "greater",
                method = "Rayleigh test of uniformity",
                data.name = dname)
  } else {
    shown <- format(as.double(unclass(mu)), digits = 4L)
    mu_units <- if (is_circular(mu)) circular_conv(mu, "mu", sys.call())$units
                else a$conv$units
    if (mu_units != "radians") shown <- paste(shown, mu_units)
    mu <- param_in(mu, a$conv)
    c0 <- sum(cos(y - mu)) / n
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

# Upper tail of the V-test statistic.
vtest_p <- function(n, c0) {
  z <- sqrt(2 * n) * c0
  p <- stats::pnorm(z, lower.tail = FALSE) +
    stats::dnorm(z) * ((3 * z - z^3) / (16 * n) +
                         (15 * z + 305 * z^3 - 125 * z^5 + 9 * z^7) /
                         (4608 * n^2))
  min(max(p, 0), 1)
}

# P-value of the Rayleigh test of uniformity for n angles with mean resultant
# length rbar: exp(-z) with z = n rbar^2, times the second-order small-sample
# correction of Greenwood and Durand (1955) below 50 angles, clamped into
# [0, 1]: the approximation that circular::rayleigh.test uses (Mardia and
# Jupp 2000, section 6.3.1), so that the two packages agree.
rayleigh_pvalue <- function(n, rbar) {
  z <- n * rbar^2
  corr <- 1 + (2 * z - z^2) / (4 * n) -
    (24 * z - 132 * z^2 + 76 * z^3 - 9 * z^4) / (288 * n^2)
  p <- exp(-z) * ifelse(n < 50, corr, 1)
  pmin(pmax(p, 0), 1)
}
