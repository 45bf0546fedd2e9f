# Small-sample bias correction of the concentration estimate.

# Best and Fisher's (1981) correction of the maximum-likelihood kappa from a
# sample of n angles (mean direction estimated):
#   max(kappa - 2 / (n kappa), 0)       for kappa < 2,
#   (n - 1)^3 kappa / (n^3 + n)         for kappa >= 2.
# D. J. Best and N. I. Fisher (1981). The bias of the maximum likelihood
# estimators of the von Mises-Fisher concentration parameters. Communications
# in Statistics - Simulation and Computation B10(5), 493-502; also Fisher
# (1993), Statistical Analysis of Circular Data, section 4.5.5.
kappa_bias_corrected <- function(kappa, n) {
  ifelse(kappa < 2, pmax(kappa - 2 / (n * kappa), 0),
         (n - 1)^3 * kappa / (n^3 + n))
}

# vm_fit's `bias` argument: the corrected kappa when it is TRUE.
bias_corrected_if <- function(bias, kappa, n, call = sys.call(-1L)) {
  if (!is.logical(bias) || length(bias) != 1L || is.na(bias)) {
    arg_error("'bias' must be TRUE or FALSE", call)
  }
  if (bias) kappa_bias_corrected(kappa, n) else kappa
}
