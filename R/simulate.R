#' Simulate samples from a von Mises fit
#'
#' Draws `nsim` samples of the fitted size (with frequency weights, their
#' total) from the fitted von Mises distribution, the [stats::simulate()]
#' method for [vm_fit()] results.
#'
#' @param object A [vm_fit()] result.
#' @param nsim Number of samples, a whole number `>= 1`.
#' @param seed `NULL`, or a seed for [set.seed()], used for these draws only
#'   (the random number generator's state is restored afterwards), as in
#'   [stats::simulate()].
#' @param ... Not used.
#' @return A data frame with one column of angles per sample (`sim_1`,
#'   `sim_2`, ...) and one row per angle of the fit, with attribute `"seed"`.
#'   The angles are plain numbers in the fit's units and conventions (for a
#'   fit in radians, in \eqn{(-\pi, \pi]}{(-pi, pi]}). The attribute is
#'   the seed and generator kinds when `seed` is given, else the value of
#'   `.Random.seed` before the draws.
#' @examples
#' fit <- vm_fit(wind)
#' sims <- simulate(fit, nsim = 3, seed = 1)
#' dim(sims)
#' sapply(sims, function(y) coef(vm_fit(y))[["kappa"]])
#' @importFrom stats simulate
#' @export
simulate.vm_fit <- function(object, nsim = 1, seed = NULL, ...) {
  nsim <- check_whole(nsim, "nsim", 1L)
  cf <- coef(object)
  n <- sample_size(object, sys.call())
  conv <- fit_conv(object)
  simulated_frame(seed, nsim, function() {
    draws <- draw_vm(n * nsim, param_in(cf[["mu"]], conv), cf[["kappa"]],
                     getOption("vanomir.threads", 1L))
    draws <- angles_out(draws, conv, circular = FALSE)
    dim(draws) <- c(n, nsim)
    as.data.frame(draws)
  })
}

# The seed handling of stats::simulate() around draw(), which returns the nsim
# samples as the columns of a data frame: with a seed, R's generator is set
# from it and put back afterwards; the "seed" attribute records how to redo
# the draws.
simulated_frame <- function(seed, nsim, draw) {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
    stats::runif(1)
  }
  if (is.null(seed)) {
    rng_state <- get(".Random.seed", envir = globalenv())
  } else {
    saved <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", saved, envir = globalenv()))
    set.seed(seed)
    rng_state <- structure(seed, kind = as.list(RNGkind()))
  }
  out <- draw()
  names(out) <- paste0("sim_", seq_len(nsim))
  attr(out, "seed") <- rng_state
  out
}
