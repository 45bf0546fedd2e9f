# The parametric bootstrap's steps, shared by vm_gof(), confint() and
# simulate(): the replicate count, the chunking of the draws, the draws and
# the refits of each replicate, and the sample a fit stands for.

# The number of bootstrap replicates: at most a million, which pins a
# p-value or a quantile far beyond any need; more would only run for hours.
max_replicates <- 1e6

check_replicates <- function(B, call = sys.call(-1L)) {
  given <- B
  B <- check_whole(B, "B", 1L, call)
  if (given > max_replicates) {
    arg_error(sprintf("'B' must be at most %s, not %s",
                      format(max_replicates, scientific = FALSE, big.mark = ","),
                      format(given)), call)
  }
  B
}

# The number of samples of n angles that simulate() draws: the draws of a
# fit form one vector, which must fit in R's longest (2^52), and the samples
# are the columns of a data frame.
check_nsim <- function(nsim, n, call = sys.call(-1L)) {
  given <- nsim
  nsim <- check_whole(nsim, "nsim", 1L, call)
  most <- min(.Machine$integer.max, floor(4503599627370496 / max(n, 1)))
  if (given > most) {
    arg_error(sprintf("'nsim' must be at most %s for samples of %s angles, not %s",
                      format(most, scientific = FALSE, big.mark = ","),
                      format(n), format(given)), call)
  }
  nsim
}

# Values per chunk of replicates: bounds the memory a large B takes and sets
# how often progress is reported. A constant, so the draws do not depend on
# anything but the seed.
gof_chunk <- 2^20

# The steps of the bootstrap that other parts of the package provide.
draw_vm <- function(n, mu, kappa, threads) rvm(n, mu, kappa, threads = threads)

# The maximum-likelihood fit of each column of the n x m matrix y, from its
# sufficient statistics (as vm_fit() does, with the second pass for 1 - Rbar
# where the first leaves it imprecise): a list with vectors mu and kappa.
fit_columns <- function(y, n, m, threads) {
  group <- if (m > 1L) rep.int(seq_len(m), rep.int(n, m))
  st <- vm_resultant(y, group = group, ngroups = m, threads = threads)
  fit <- fit_from_stats(st$n, st$C, st$S)
  if (!all(fit$one_minus_rbar >= second_pass_below)) {
    disp <- vm_dispersion(y, fit$mu, group = group, ngroups = m,
                          threads = threads)
    fit <- fit_from_stats(st$n, st$C, st$S, disp = disp)
  }
  fit
}

# fit_columns(y, length(y), 1, threads) from the resultant pass st over y
# already made.
fit_from_resultant <- function(y, st, threads) {
  fit <- fit_from_stats(st$n, st$C, st$S)
  if (!all(fit$one_minus_rbar >= second_pass_below)) {
    disp <- vm_dispersion(y, fit$mu, threads = threads)
    fit <- fit_from_stats(st$n, st$C, st$S, disp = disp)
  }
  fit
}

# The angles of a fit in radians, each repeated as often as its frequency
# weight says; weights that are not whole numbers have no sample to match.
fit_angles <- function(fit, call) {
  w <- fit$weights
  if (is.null(w)) return(fit$y)
  if (any(w != round(w))) {
    arg_error("a fit with weights that are not whole numbers has no sample to resample",
              call)
  }
  rep.int(fit$y, w)
}

# The sample size of a fit as a whole number of angles: with frequency
# weights, the total weight.
sample_size <- function(fit, call) {
  n <- fit$nobs
  if (n != round(n)) {
    arg_error("a fit with weights that are not whole numbers has no sample size to simulate",
              call)
  }
  n
}
