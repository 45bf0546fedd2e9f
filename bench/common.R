# What both benchmark scripts time, sourced by bench/run.R and
# bench/small_n.R. Needs the package attached.
#
# The kernels are called as the package's R functions call them: through the
# registered routine objects (useDynLib(vanomir, .registration = TRUE)), not
# by name with PACKAGE =, which looks the routine up again on every call.
#
# Base R is timed doing the work the kernels do inside a call: from theta to
# mu and kappa, the Bessel function and, for the score, tan(mu / 2) and the
# ratio I1/I0, then the per-observation expressions.

theta <- c(tan(0.3 / 2), log(2.5))

circ_density_routine <- vanomir:::circ_density
circ_score_routine <- vanomir:::circ_score

density_vm <- function(y, th) {
  .Call(circ_density_routine, y, theta, NULL, TRUE, FALSE, th)
}
score_vm <- function(y, th) .Call(circ_score_routine, y, theta, NULL, FALSE, th)

density_base <- function(y) {
  mu <- 2 * atan(theta[1])
  k <- exp(theta[2])
  k * (cos(y - mu) - 1) - log(2 * pi * besselI(k, 0, TRUE))
}

# The score's two columns as base R computes them (no cbind: only the two
# expressions).
score_base <- function(y) {
  mu <- 2 * atan(theta[1])
  k <- exp(theta[2])
  tt <- tan(mu * 0.5)
  b <- (k + k) / (tt * tt + 1)
  a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
  list(sin(y - mu) * b, (cos(y - mu) - a) * k)
}
