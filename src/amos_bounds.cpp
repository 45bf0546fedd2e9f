// Amos-type bounds for the inverse of the Bessel ratio R_nu = I_{nu+1}/I_nu,
// and the inverse of G(t) = t / (alpha + sqrt(t^2 + beta^2)) they are built
// from.
#include <cmath>

#include "vanomir.h"

extern "C" {

// The root t of rho = G(t) with the plus sign. No branch, so NaN and the
// poles at rho = +-1 come out of the arithmetic.
VANOMIR_API double _Ginv(double rho, double alpha, double beta) {
  const double s = rho * rho;
  const double w = 1 - s;
  const double r = s * (alpha * alpha) + (beta * beta) * w;
  const double q = std::sqrt(r);
  return ((alpha + q) * rho) / w;
}

VANOMIR_API double _Rinv_lower_Amos_bound(double rho, double nu) {
  const double c1 = _Ginv(rho, nu, nu + 2);
  double c2;
  if (nu == 0) {
    // beta^2 is 0.8660254 squared, the rounded sqrt(3)/2, not 0.75.
    const double s = rho * rho;
    const double w = 1 - s;
    const double r = s * 0.25 + 0.7499999934451599 * w;
    c2 = ((0.5 + std::sqrt(r)) * rho) / w;
  } else {
    const double beta = std::sqrt((nu + 1.5) * (nu + 0.5));
    c2 = _Ginv(rho, nu + 0.5, beta);
  }
  return c1 > c2 ? c1 : c2;
}

VANOMIR_API double _Rinv_upper_Amos_bound(double rho, double nu) {
  return _Ginv(rho, nu + 0.5, nu + 1.5);
}

}  // extern "C"
