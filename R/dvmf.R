#' The von Mises-Fisher density
#'
#' The density of the von Mises-Fisher distribution on the unit sphere
#' \eqn{S^{d-1}}{S^(d-1)} in \eqn{R^d}{R^d},
#' \deqn{f(x) = C_d(\kappa) \exp(\kappa \mu^T x), \quad C_d(\kappa) =
#' \frac{\kappa^{d/2-1}}{(2\pi)^{d/2} I_{d/2-1}(\kappa)},}{f(x) = C_d(kappa)
#' exp(kappa mu'x), C_d(kappa) = kappa^(d/2 - 1) / ((2 pi)^(d/2)
#' I_(d/2 - 1)(kappa)),}
#' with respect to the surface measure of the sphere, at each row of `x`.
#' `d = 2` is the von Mises density of the angle of the row ([dvm()]).
#'
#' The log normalising constant is computed without forming the Bessel
#' function (which overflows beyond \eqn{\kappa \approx 700}{kappa ~ 700} and
#' underflows at large order): by its power series at small \eqn{\kappa}{kappa},
#' Hankel's large-argument expansion and Debye's expansion uniform in the order,
#' to about 1e-13 relative for every `d` and \eqn{\kappa}{kappa}. The rows are
#' evaluated natively on `threads` threads, with the same result for every
#' thread count.
#'
#' @param x A numeric matrix of unit vectors, one observation per row (`d >= 2`
#'   columns). Rows must have length 1 to within 1e-8 (normalise them with
#'   `x / sqrt(rowSums(x^2))`); rows holding `NA` give `NA`.
#' @param mu The mean direction: a unit vector with one element per column.
#' @param kappa The concentration, a single finite number `>= 0`.
#' @param log If `TRUE`, the log density.
#' @param threads Number of threads, a whole number `>= 1`.
#' @return A numeric vector with one element per row of `x`, named by its row
#'   names.
#' @seealso [rvmf()], [vmf_fit()].
#' @examples
#' x <- rbind(c(0, 0, 1), c(1, 0, 0), c(0, 0, -1))
#' dvmf(x, mu = c(0, 0, 1), kappa = 2)
#' # Uniform on the sphere at kappa = 0: 1 / (4 pi).
#' dvmf(x, c(0, 0, 1), 0)
#' # d = 2 is the von Mises density of the angles.
#' th <- c(0.3, 2)
#' dvmf(cbind(cos(th), sin(th)), c(1, 0), 1.5)
#' dvm(th, 0, 1.5)
#' @export
dvmf <- function(x, mu, kappa, log = FALSE,
                 threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  x <- vmf_matrix_in(x, "x", call)
  mu <- vmf_mu_in(mu, ncol(x), call)
  check_number(kappa, "kappa", 0, call)
  check_true_false(log, "log", call)
  threads <- check_threads(threads, call)
  out <- native_vmf_density(x, mu, as.double(kappa), log, threads)
  unit_rows_check(x, attr(out, "bad_row"), "x", call)
  attr(out, "bad_row") <- NULL
  names(out) <- rownames(x)
  out
}

# x as a double matrix of at least two columns: a vector, one column or a
# non-numeric argument is an error naming `name`; a data frame of numeric
# columns is taken as its matrix.
vmf_matrix_in <- function(x, name, call) {
  if (is.data.frame(x) && all(vapply(x, is_numberish, TRUE))) x <- as.matrix(x)
  if (!is_numberish(x)) {
    arg_error(sprintf("'%s' must be a numeric matrix, not %s", name,
                      describe_type(x)), call)
  }
  if (!is.matrix(x)) {
    arg_error(sprintf(paste("'%s' must be a matrix with one unit vector per row,",
                            "not a vector (for one observation use",
                            "rbind(%s) or matrix(%s, nrow = 1))"),
                      name, name, name), call)
  }
  if (ncol(x) < 2L) {
    arg_error(sprintf(paste("'%s' must have d >= 2 columns, not %d (angles on",
                            "the circle are 2 columns: cbind(cos(a), sin(a)))"),
                      name, ncol(x)), call)
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# A mean direction of length d: finite, of length 1 to within 1e-8, returned
# divided by its length (so exactly unit to rounding).
vmf_mu_in <- function(mu, d, call) {
  check_numeric(mu, "mu", call)
  if (length(mu) != d) {
    arg_error(sprintf("'mu' must have length %d (one element per column), not %d",
                      d, length(mu)), call)
  }
  mu <- as.double(mu)
  if (!all(is.finite(mu))) arg_error("'mu' must be finite (no NA or Inf)", call)
  len <- sqrt(sum(mu^2))
  if (!(abs(len - 1) <= 1e-8)) {
    arg_error(sprintf(paste("'mu' must be a unit vector (length 1 to within 1e-8),",
                            "not of length %s; use mu / sqrt(sum(mu^2))"),
                      format(len, digits = 8)), call)
  }
  mu / len
}

# The error for the first row that is not a unit vector (bad: 1-based, 0 for
# none).
unit_rows_check <- function(x, bad, name, call) {
  if (bad > 0) unit_rows_check_at(sqrt(sum(x[bad, ]^2)), bad, name, call)
  invisible(NULL)
}

unit_rows_check_at <- function(len, row, name, call) {
  arg_error(sprintf(paste("rows of '%s' must be unit vectors (length 1 to",
                          "within 1e-8): row %.0f has length %s; normalise",
                          "them with %s / sqrt(rowSums(%s^2))"),
                    name, row, format(len, digits = 10), name, name), call)
}
