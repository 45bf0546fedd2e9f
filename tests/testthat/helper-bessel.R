# Callers of the Bessel-ratio routines and independent references from base R.

call_A <- function(kappa, d) .Call("A_GCF", kappa, d, PACKAGE = "vanomir")
call_Aprime <- function(kappa, d, A) .Call("Aprime_GCF", kappa, d, A, PACKAGE = "vanomir")
call_Ginv <- function(rho, alpha, beta) .Call("Ginv", rho, alpha, beta, PACKAGE = "vanomir")
call_lower <- function(rho, nu) .Call("Rinv_lower_Amos_bound", rho, nu, PACKAGE = "vanomir")
call_upper <- function(rho, nu) .Call("Rinv_upper_Amos_bound", rho, nu, PACKAGE = "vanomir")
call_solve <- function(rho, budget) {
  .Call("solve_kappa_Newton_Fourier", rho, budget, PACKAGE = "vanomir")
}

# I_{d/2}(kappa) / I_{d/2-1}(kappa) from R's scaled besselI (accurate for
# moderate kappa).
ref_ratio <- function(kappa, d) {
  besselI(kappa, d / 2, expon.scaled = TRUE) /
    besselI(kappa, d / 2 - 1, expon.scaled = TRUE)
}

# The kappa >= 0 with I_{nu+1}(kappa) / I_nu(kappa) = rho, by uniroot.
ref_inverse <- function(rho, nu = 0) {
  vapply(rho, function(r) {
    if (r == 0) return(0)
    # besselI(, expon.scaled = TRUE) is 0 beyond about 1e5.
    uniroot(function(k) ref_ratio(k, 2 * nu + 2) - r, c(1e-10, 1e5),
            tol = 1e-14, maxiter = 500)$root
  }, numeric(1))
}

# The mpmath table of data-raw/bessel_ratio_ref.py.
ref_table <- function() {
  read.csv(test_path("bessel-ratio-ref.csv"), comment.char = "#",
           colClasses = "numeric")
}

# The solver's value with its console output swallowed.
solve_quietly <- function(rho, budget) {
  capture.output(value <- call_solve(rho, budget))
  value
}

# Console lines printed while evaluating expr.
printed_lines <- function(expr) {
  out <- capture.output(invisible(expr))
  out[nzchar(out)]
}
