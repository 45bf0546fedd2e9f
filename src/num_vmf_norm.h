// Scalar numerics of the von Mises-Fisher distribution in dimension d >= 2:
// its log normalising constant, the mean resultant length A_d(kappa) with
// 1 - A_d(kappa) to full relative accuracy, and the concentration for a given
// mean resultant length. Plain C++; not exported.
#ifndef VANOMIR_NUM_VMF_NORM_H
#define VANOMIR_NUM_VMF_NORM_H

namespace vanomir {

// log C_d(kappa) = (d/2 - 1) log kappa - (d/2) log(2 pi) - log I_{d/2-1}(kappa),
// the log density's constant, for d >= 2 and kappa in [0, Inf]: -Inf at
// kappa = Inf, NaN for d < 2, d = Inf, or kappa < 0 or NaN.
double vmf_log_norm(double d, double kappa);

// A_d(kappa) = I_{d/2}(kappa) / I_{d/2-1}(kappa) to double precision, for
// d >= 2 and kappa >= 0 finite.
double vmf_ratio(double kappa, double d);

// 1 - A_d(kappa) to about 1e-13 relative, for d >= 2 and kappa > 0 finite.
double vmf_one_minus_ratio(double kappa, double d);

// The kappa with A_d(kappa) = rho, for d >= 2 and rho in [0, 1] (0 gives 0,
// 1 gives Inf, NaN gives NaN): Newton's method inside the Amos-type bounds.
// *converged (if not null) is set to false when maxit steps did not suffice.
double vmf_solve_kappa(double rho, double d, int maxit, bool *converged);

// The same from b = 1 - rho in [0, 1], for rho so close to 1 that b is known
// more accurately than rho (0 gives Inf).
double vmf_solve_kappa_one_minus(double b, double d, int maxit, bool *converged);

}  // namespace vanomir

#endif
