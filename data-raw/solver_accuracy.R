# Accuracy of solve_kappa_Newton_Fourier over rho in (0, 0.9999], against
# the root of I1/I0 = rho from R's besselI and uniroot.
#   R_LIBS=lib Rscript data-raw/solver_accuracy.R
library(vanomir)
ratio <- function(k) besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
root <- function(r) uniroot(function(k) ratio(k) - r, c(1e-12, 1e5), tol = 1e-14)$root
solve <- function(r, m) .Call("solve_kappa_Newton_Fourier", r, m, PACKAGE = "vanomir")

rho <- sort(unique(c(10^seq(-8, -1, by = 0.05), seq(0.1, 0.99, by = 1e-4),
                     1 - 10^seq(-2, -4, length.out = 401))))
msgs <- vapply(rho, function(r) length(capture.output(invisible(solve(r, 100L)))), 1L)
invisible(capture.output(k100 <- solve(rho, 100L), k1000 <- solve(rho, 1000L)))
closed <- k100 == k1000       # a closed bracket does not depend on the budget
kref <- vapply(rho, root, 1)
aerr <- abs(ratio(k100) - rho)
kerr <- abs(k100 - kref) / kref
band <- cut(rho, c(0, 0.9, 0.99, 0.999, 0.9995, 0.9999), include.lowest = TRUE)
print(data.frame(
  n = tapply(rho, band, length),
  max_A_err = signif(tapply(aerr, band, max), 3),
  max_rel_kappa_err = signif(tapply(kerr, band, max), 3),
  crossed = tapply(msgs > 0, band, sum),
  not_closed = tapply(!closed, band, sum)))
cat("smallest rho whose bracket does not close within 1000 iterations:",
    format(min(rho[!closed]), digits = 8), "\n")
