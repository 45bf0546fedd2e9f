# TEMPORARY until the sphere numerics are merged.
vmf_log_norm <- function(kappa, d) {
  nu <- d / 2 - 1
  out <- nu * log(kappa) - (d / 2) * log(2 * pi) - (log(besselI(kappa, nu, TRUE)) + kappa)
  out[kappa == 0] <- lgamma(d / 2) - log(2) - (d / 2) * log(pi)
  out
}
solve_kappa_d <- function(rho, d = 2) {
  vapply(rho, function(r) {
    if (r <= 0) return(0)
    f <- function(k) bessel_ratio_d(k, d) - r
    stats::uniroot(f, c(1e-10, max(10, 10 * d / (1 - r))), tol = 1e-12)$root
  }, 1)
}
