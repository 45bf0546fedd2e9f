# Goodness of fit of von Mises draws against the exact distribution: counts
# in B bins around mu, whose probabilities come from numerical integration
# of dvm, and Pearson's chi-squared test.

# Bin edges of the centred angle in (-pi, pi): near the normal quantiles of
# the approximate spread for concentrated distributions, equal widths for
# flat ones. Only the probabilities computed for them need to be exact.
vm_bin_edges <- function(mu, kappa, B) {
  inner <- if (kappa > 1) {
    stats::qnorm(seq_len(B - 1) / B) / sqrt(kappa)
  } else {
    -pi + 2 * pi * seq_len(B - 1) / B
  }
  inner <- pmin(pmax(inner, -pi + 1e-3), pi - 1e-3)
  unique(inner)
}

# Probabilities of the bins (-pi, e1), (e1, e2), ..., (eB-1, pi) of the
# centred angle. The two outer bins take the rest of the mass by symmetry,
# so no integral spans the long flat tail of a concentrated density. Above
# kappa = 1e4 the density's own rounding (relative 1e-16 kappa) stops
# integrate() short of 1e-11.
vm_bin_probs <- function(mu, kappa, edges) {
  tol <- if (kappa > 1e4) 1e-8 else 1e-11
  inner <- vapply(seq_len(length(edges) - 1L), function(i) {
    stats::integrate(dvm, mu + edges[i], mu + edges[i + 1L], mu = mu,
                     kappa = kappa, rel.tol = tol, abs.tol = 0)$value
  }, 0)
  outer <- (1 - sum(inner)) / 2
  c(outer, inner, outer)
}

# p-value of the chi-squared test of draws x against (mu, kappa).
vm_gof_p <- function(x, mu, kappa, B = 10L) {
  edges <- vm_bin_edges(mu, kappa, B)
  p <- vm_bin_probs(mu, kappa, edges)
  d <- (x - mu + pi) %% (2 * pi) - pi
  counts <- tabulate(findInterval(d, edges) + 1L, nbins = length(p))
  stats::chisq.test(counts, p = p)$p.value
}
