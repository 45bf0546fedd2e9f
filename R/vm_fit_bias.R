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

# vm_fit's `bias` argument: with TRUE, the fit from the statistics `st`
# (fit_from_stats()) moved to the corrected kappa, with its log-likelihood
# and score there:
#   loglik = -kappa n (1 - Rbar) - n (log(2 pi) + log(I0(kappa) e^-kappa)),
#   score: mu's is proportional to kappa, kappa's n (1 - A(kappa) - (1 - Rbar)).
bias_corrected_if <- function(bias, fit, st, call = sys.call(-1L)) {
  check_true_false(bias, "bias", call)
  if (!bias) return(fit)
  n <- st$n
  k0 <- fit$kappa
  k <- kappa_bias_corrected(k0, n)
  om <- fit$one_minus_rbar
  fit$kappa <- k
  fit$loglik <- loglik_from_stats(k, n, om)
  fit$score_mu <- fit$score_mu * (k / k0)
  fit$score_kappa <- score_kappa_from_stats(k, n, om)
  fit
}
