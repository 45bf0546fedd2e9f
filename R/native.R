# The package's native routines, one thin wrapper each: the only place in R/
# that calls .Call. Each passes its arguments on as they are (the callers
# check and coerce them) and returns what the routine returns. The wrappers
# are named native_*, apart from the routines' own names, which the
# registration binds in the namespace.

# The ratio A_d(kappa) = I_{d/2} / I_{d/2-1} by Gauss's continued fraction.
native_bessel_ratio <- function(kappa, d) .Call(A_GCF, kappa, d)

# Its derivative; A is NA where it is to be computed.
native_bessel_ratio_deriv <- function(kappa, d, A) {
  .Call(Aprime_GCF, kappa, d, A)
}

native_kappa_lower <- function(rho, nu) .Call(Rinv_lower_Amos_bound, rho, nu)

native_kappa_upper <- function(rho, nu) .Call(Rinv_upper_Amos_bound, rho, nu)

native_ginv <- function(rho, alpha, beta) .Call(Ginv, rho, alpha, beta)

# The Newton-Fourier concentration solver (its ratio's 1e-6 tolerance).
native_solve_kappa <- function(rho, maxit) {
  .Call(solve_kappa_Newton_Fourier, rho, maxit)
}

# The density kernel for one mu and one kappa taken as they are (finite,
# kappa >= 0), with log(2 pi) in full: the density at y, or its sum with
# `sum`. circ_density, which takes theta = (tan(mu / 2), log(kappa)), would
# cost the round trip exp(log(kappa)) and reset the OpenMP setting to 1.
native_density_mu_kappa <- function(y, mu, kappa, log, sum, threads) {
  .Call(circ_density_mu_kappa, y, mu, kappa, log, sum, threads)
}

# The density with mu and kappa recycled element by element.
native_density_recycled <- function(x, mu, kappa, log, threads) {
  .Call(circ_density_recycled, x, mu, kappa, log, threads)
}

# The score in theta = (tan(mu / 2), log(kappa)) from mu and kappa; as
# circ_score, but leaving the OpenMP setting as it found it.
native_score_mu_kappa <- function(y, mu, kappa, sum, threads) {
  .Call(circ_score_mu_kappa, y, mu, kappa, sum, threads)
}

native_draw <- function(n, mu, kappa, seed, threads) {
  .Call(circ_draw, n, mu, kappa, seed, threads)
}

native_pvm <- function(q, mu, kappa, from, lower_tail, log_p, threads) {
  .Call(circ_pvm, q, mu, kappa, from, lower_tail, log_p, threads)
}

native_qvm <- function(p, mu, kappa, from, lower_tail, log_p, threads,
                       count = FALSE) {
  .Call(circ_qvm, p, mu, kappa, from, lower_tail, log_p, threads, count)
}

native_resultant <- function(y, weights, group, ngroups, threads) {
  .Call(circ_resultant, y, weights, group, ngroups, threads)
}

native_dispersion <- function(y, ref, weights, group, ngroups, threads) {
  .Call(circ_dispersion, y, ref, weights, group, ngroups, threads)
}

# kappa for each b = 1 - Rbar, and the counts (from b > 1/2 and from b <=
# 1/2) of values solved by Newton's method and of those that did not converge.
native_kappa_one_minus <- function(b, maxit) {
  .Call(circ_kappa_one_minus, b, maxit)
}

# The distinct values of a double vector as sort(unique(x)) gives them, and
# the two passes grouped by such values (`keys`) instead of by codes.
native_group_keys <- function(x) .Call(circ_group_keys, x)

# c(min(x), max(x)) of a non-empty integer vector in one pass (NA if any is).
native_int_range <- function(x) .Call(circ_int_range, x)

native_resultant_keyed <- function(y, weights, group, keys, threads) {
  .Call(circ_resultant_keyed, y, weights, group, keys, threads)
}

native_dispersion_keyed <- function(y, ref, weights, group, keys, threads) {
  .Call(circ_dispersion_keyed, y, ref, weights, group, keys, threads)
}

# Watson's, Kuiper's or Anderson-Darling's statistic (0, 1, 2) of each
# column of n angles.
native_gof_edf <- function(y, n, mu, kappa, statistic, threads) {
  .Call(gof_edf, y, n, mu, kappa, statistic, threads)
}

native_mix_estep <- function(cy, sy, weights, par, posterior, threads) {
  .Call(vm_mix_estep, cy, sy, weights, par, posterior, threads)
}

# The sums of a mixture's observed information (see kern_mix_estep.h).
native_mix_information <- function(cy, sy, weights, par, prop_a1, threads) {
  .Call(vm_mix_information, cy, sy, weights, par, prop_a1, threads)
}

# Upper tails of the mean resultant length (projection FALSE) or of the mean
# cosine about a direction (TRUE) of n uniform angles, at each x.
native_uniform_tail <- function(x, n, projection) {
  .Call(circ_uniform_tail, x, n, projection)
}

# The Newton-Fourier iterates without the message on crossed ends.
native_solve_kappa_start <- function(rho, maxit) {
  .Call(solve_kappa_start, rho, maxit)
}

# y without its n_missing NaN angles and its attributes, as a view that
# copies only when its data are asked for.
native_kept_view <- function(y, n_missing) .Call(circ_kept_view, y, n_missing)

# Positions of the `count` NaN angles of y, the first at `from`.
native_na_positions <- function(y, from, count) {
  .Call(circ_na_positions, y, from, count)
}

# Kernel density estimate: the angles y (radians) linearly binned onto the m
# points 2 pi j / m of the circle, with their weights; attribute "skipped"
# counts the angles left out (non-finite).
native_kde_bin <- function(y, weights, m, threads) {
  .Call(circ_kde_bin, y, weights, m, threads)
}

# k-sample and uniformity tests: the permutation distribution of a rank
# statistic (0: Watson's U2, 1: uniform scores), observed value first.
native_perm_test <- function(label, group_n, statistic, tie_size, cs, sn, B,
                             first, seed, threads) {
  .Call(perm_test, label, group_n, statistic, tie_size, cs, sn, B, first,
        seed, threads)
}

# Von Mises regression: one pass over the angles y (radians) with designs x
# (mean, n x p) and z (log concentration, n x q) at theta = (mu0, beta,
# gamma). all = FALSE gives the log-likelihood alone, TRUE a list of it, the
# score, the Hessian and the expected information.
native_vm_reg <- function(y, weights, x, z, theta, all, threads) {
  .Call(vm_reg_pass, y, weights, x, z, theta, if (all) 1L else 0L, threads)
}

# Circular summaries.
# The resultant sums with C2 = sum(w cos 2y) and S2 = sum(w sin 2y).
native_resultant_moments <- function(y, weights, group, ngroups, threads) {
  .Call(circ_resultant_moments, y, weights, group, ngroups, threads)
}

# c(median, range, mean_deviation, kept, missing, minimisers, infinite) of
# the angles y (radians), from one sort of them.
native_order_stats <- function(y, want_median) {
  .Call(circ_order_stats, y, want_median)
}

# Per group (and weighted): median, range, mean_deviation, kept, missing,
# minimisers, infinite, bad_weight, and the count bad_groups.
native_order_grouped <- function(y, weights, group, ngroups, want_median) {
  .Call(circ_order_grouped, y, weights, group, ngroups, want_median)
}

# von Mises-Fisher: the log normalising constant log C_d(kappa), and the
# concentration for mean resultant lengths rho (d recycled in both).
native_vmf_log_norm <- function(kappa, d) .Call(vmf_log_norm_each, kappa, d)

native_vmf_solve_kappa <- function(rho, d, maxit) {
  .Call(vmf_solve_kappa_each, rho, d, maxit)
}

native_vmf_kappa_one_minus <- function(b, d, maxit) {
  .Call(vmf_kappa_one_minus_each, b, d, maxit)
}

# The density of each row of x; attribute bad_row: the first row that is not
# a unit vector (1-based), or 0.
native_vmf_density <- function(x, mu, kappa, log, threads) {
  .Call(vmf_density, x, mu, kappa, log, threads)
}

native_vmf_draw <- function(n, mu, kappa, seed, threads) {
  .Call(vmf_draw, n, mu, kappa, seed, threads)
}

# The weight total and column sums of x's rows without NA, with the count of
# those left out and the first row that is not a unit vector.
native_vmf_sums <- function(x, weights, threads) {
  .Call(vmf_sums, x, weights, threads)
}

# sum_i w_i |x_i - mu|^2 / 2 over the rows without NA.
native_vmf_dispersion <- function(x, weights, mu, threads) {
  .Call(vmf_dispersion_sum, x, weights, mu, threads)
}

# von Mises-Fisher mixtures.
# One E-step over the rows of x: dense (rp, ci NULL) or row-compressed
# (values x, row pointers rp, 0-based column indices ci); bk = c(b, kappa)
# with b = log(prop) + log C_d(kappa); mu the k x d mean directions. The
# k weights, the k x d resultants and the log-likelihood, or with posterior
# the n x k posteriors (see kern_vmf_estep.h).
native_vmf_estep <- function(x, rp, ci, dims, weights, bk, mu, hard, posterior,
                             threads) {
  .Call(vmf_mix_estep, x, rp, ci, dims, weights, bk, mu, hard, posterior, threads)
}

# The squared lengths of the rows of x (dense, or row-compressed as for
# native_vmf_estep): NaN where a row has a missing value, Inf where it has an
# infinite one.
native_vmf_row_norms <- function(x, rp, ci, dims, threads) {
  .Call(vmf_row_norms, x, rp, ci, dims, threads)
}
