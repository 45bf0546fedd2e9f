# Worst-case difference between the kernels and the closed form evaluated
# with R's scalar cos, sin and exp, over 1.1e6 angles and a grid of theta.
# Run after `make install`: R_LIBS=lib Rscript bench/accuracy.R
#
# Plain relative differences are shown alongside differences scaled by the
# size of the terms: where the terms cancel (log-density near 0, cos(y - mu)
# near A) any change in the last bits of cos is a large relative change, and
# the density's relative difference is the log-density's absolute one, which
# grows with kappa.
library(vanomir)
set.seed(1)
y <- c(runif(1e6, -10, 10), runif(1e5, -1e4, 1e4))
rel <- function(a, b) max(ifelse(a == b, 0, abs(a - b) / abs(b)), na.rm = TRUE)
res <- NULL
for (t2 in c(-30, -5, -1, 0, 1, 2, 3, 4, 5, 6)) for (t1 in c(-20, -1, 0, 0.3, 5)) {
  mu <- 2 * atan(t1)
  k <- exp(t2)
  c0 <- -1.837877 - log(besselI(k, 0, TRUE))
  ref <- (cos(y - mu) - 1) * k + c0
  lp <- .Call("circ_density", y, c(t1, t2), NULL, TRUE, FALSE, 1L, PACKAGE = "vanomir")
  d <- .Call("circ_density", y, c(t1, t2), NULL, FALSE, FALSE, 1L, PACKAGE = "vanomir")
  s <- .Call("circ_score", y, c(t1, t2), NULL, FALSE, 1L, PACKAGE = "vanomir")
  tt <- tan(mu * 0.5)
  b <- (k + k) / (tt * tt + 1)
  a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
  s1 <- sin(y - mu) * b
  s2 <- (cos(y - mu) - a) * k
  ok <- exp(ref) > 1e-300
  res <- rbind(res, data.frame(
    log_kappa = t2,
    logdens_rel = rel(lp, ref),
    logdens_scaled = max(abs(lp - ref) / (k + abs(c0))),
    dens_rel = rel(d[ok], exp(ref[ok])),
    dens_scaled = rel(d[ok], exp(ref[ok])) / (1 + k + abs(c0)),
    s1_rel = rel(s[, 1], s1),
    s2_rel = rel(s[, 2], s2),
    s2_scaled = max(abs(s[, 2] - s2) / (k * (1 + a)))))
}
cat("Worst case by log(kappa), over theta1 in {-20, -1, 0, 0.3, 5}:\n")
print(aggregate(. ~ log_kappa, res, max), digits = 3)
cat("\nWorst case overall:\n")
print(sapply(res[, -1], max), digits = 3)
