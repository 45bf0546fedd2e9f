// Newton-Fourier iteration for A(kappa) = rho, A = I1/I0.
#include "num_newton_fourier.h"

#include <cmath>

#include "vanomir.h"

namespace vanomir {

// The lower end takes Newton steps; the upper end takes steps with the same
// slope, taken at the lower end, so the bracket shrinks from both sides.
double newton_fourier_kappa(double rho, int budget, bool *crossed) {
  *crossed = false;
  double lo = _Rinv_lower_Amos_bound(rho, 0);
  double hi = _Rinv_upper_Amos_bound(rho, 0);
  if (budget <= 0) return (lo + hi) * 0.5;
  const double lo0 = lo, hi0 = hi;
  double sum = 0;
  for (int k = 1;; ++k) {
    const double a_lo = _A_GCF(lo, 2, 1e-6);
    const double slope = _Aprime_GCF(lo, 2, a_lo, 1e-6);
    lo = lo - (a_lo - rho) / slope;
    const double a_hi = _A_GCF(hi, 2, 1e-6);
    hi = hi - (a_hi - rho) / slope;
    const double width = hi - lo;
    sum = hi + lo;
    if (1e-6 * sum > width) {
      if (-1e-6 * sum > width) *crossed = true;
      break;
    }
    if (k >= budget) break;  // k + 1 > budget, without overflow
  }
  // Where the ratio is within an ulp of rho (rho = 1 - 2^-53: A' is near
  // 1/(2 kappa^2) = 2.5e-32, so a residual of one ulp moves kappa by 4e15),
  // a step can throw the ends to 0 and then to NaN. The bounds agree there
  // to far better than the tolerance, and their midpoint is the answer.
  // Only for rho > 0: a negative rho has a negative root (and negative
  // bounds, whose difference would pass the test of tightness).
  const double kappa = sum * 0.5;
  if (rho > 0 && !(kappa > 0 && kappa < HUGE_VAL) &&
      std::fabs(hi0 - lo0) < 1e-6 * (hi0 + lo0))
    return (lo0 + hi0) * 0.5;
  // The starting bounds hold the root. Above kappa ~ 100 the ratio's 1e-6
  // error, divided by a slope near 1/(2 kappa^2), can throw the ends outside
  // them, and far (to -118 at rho = 0.9993629, where the root is 785.8): a
  // result outside the bounds is held to the nearer one, which is closer to
  // the root than the result was.
  if (rho > 0 && rho < 1 && lo0 <= hi0) {
    if (!(kappa >= lo0)) return lo0;
    if (kappa > hi0) return hi0;
  }
  return kappa;
}

}  // namespace vanomir
