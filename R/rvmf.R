#' Random draws from the von Mises-Fisher distribution
#'
#' Draws `n` unit vectors from the von Mises-Fisher distribution with mean
#' direction `mu` and concentration `kappa` on the sphere
#' \eqn{S^{d-1}}{S^(d-1)}, `d = length(mu)`.
#'
#' The component \eqn{W = \mu^T x}{W = mu'x} comes from Wood's (1994)
#' rejection method, written in the complements \eqn{1 - W}{1 - W} and
#' \eqn{1 + W}{1 + W} so that it stays exact as \eqn{\kappa \to 0}{kappa -> 0}
#' and \eqn{\kappa \to \infty}{kappa -> Inf} and for large `d`; the rest is
#' a uniform direction orthogonal to `mu` (normal deviates scaled to length
#' \eqn{\sqrt{1 - W^2}}{sqrt(1 - W^2)}), turned into place by a Householder
#' reflection. The draws come from the package's generator (xoshiro256+),
#' seeded from R's generator, so [set.seed()] makes them reproducible; rows
#' are drawn in fixed blocks, each from its own stream, so the result is the
#' same for every number of threads.
#'
#' @param n Number of draws, a whole number `>= 0`.
#' @param mu The mean direction: a unit vector (to within 1e-8) of length
#'   `d >= 2`; its names become the column names.
#' @param kappa The concentration, a single number `>= 0`; `Inf` gives `mu`
#'   in every row.
#' @param threads Number of threads, a whole number `>= 1`.
#' @return An `n` x `d` matrix, one unit vector per row.
#' @references Wood, A. T. A. (1994). Simulation of the von Mises Fisher
#'   distribution. *Communications in Statistics - Simulation and
#'   Computation*, 23(1), 157-164.
#' @seealso [dvmf()], [vmf_fit()].
#' @examples
#' set.seed(1)
#' x <- rvmf(5, mu = c(0, 0, 1), kappa = 10)
#' x
#' rowSums(x^2)
#' # The same draws on two threads.
#' set.seed(1)
#' identical(rvmf(5, c(0, 0, 1), 10, threads = 2), x)
#' @export
rvmf <- function(n, mu, kappa, threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  n <- draw_count(n, call)
  check_numeric(mu, "mu", call)
  if (length(mu) < 2L) {
    arg_error(sprintf("'mu' must have length d >= 2, not %d", length(mu)), call)
  }
  nm <- names(mu)
  mu <- vmf_mu_in(mu, length(mu), call)
  check_numeric(kappa, "kappa", call)
  if (length(kappa) != 1L || is.na(kappa) || kappa < 0) {
    arg_error("'kappa' must be a single number >= 0", call)
  }
  threads <- check_threads(threads, call)
  if (n > .Machine$integer.max) {
    arg_error(sprintf("'n' must be at most %d", .Machine$integer.max), call)
  }
  out <- native_vmf_draw(n, mu, as.double(kappa), rng_seed_words(), threads)
  if (!is.null(nm)) colnames(out) <- nm
  out
}
