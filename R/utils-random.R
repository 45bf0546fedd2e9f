# R's random number generator as the package uses it.

# The native generator's seed: two 32-bit words from R's generator, drawn on
# R's thread. runif() gives 32 random bits per draw under R's default
# generator.
rng_seed_words <- function() {
  # runif imported, not stats::runif: `::` costs more than the draws of a
  # small call.
  floor(runif(2L) * 4294967296)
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
