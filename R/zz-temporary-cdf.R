# TEMPORARY: a stand-in for the package's distribution function until pvm()
# lands; delete this file then and call pvm() instead. The von Mises CDF on
# the arc that starts at the anti-mode mu - pi, from its Fourier series
#   F = 1/2 + t / (2 pi) + (1 / pi) sum_j A_j(kappa) sin(j t) / j,
# t = y - mu reduced into [-pi, pi), A_j = I_j / I_0. Scalar mu and kappa.
vm_cdf <- function(y, mu, kappa) {
  t <- atan2(sin(y - mu), cos(y - mu))
  out <- 0.5 + t / (2 * pi)
  if (kappa > 0) {
    terms <- ceiling(kappa + 12 * sqrt(kappa) + 40)
    a <- besselI(kappa, seq_len(terms), TRUE) / besselI(kappa, 0, TRUE)
    keep <- a > 1e-17
    j <- seq_len(terms)[keep]
    out <- out + as.vector(sin(outer(t, j)) %*% (a[keep] / j)) / pi
  }
  pmin(pmax(out, 0), 1)
}
