#define R_NO_REMAP
#include <Rmath.h>

#include <cmath>

#include "call_bessel_i_scaled.h"
#include "dist_vm_logdensity.h"

namespace vanomir {

namespace {

// R's scaled Bessel I returns 0 (with a warning) for arguments above 1e5,
// which would make every density NaN. Beyond that point the asymptotic
// series below agree with the exact values to better than 1e-20 relative
// (checked against mpmath at 1e5, 1e6 and 1e10).
const double kLargeArg = 1e5;

}  // namespace

// Rf_bessel_i_ex is Rf_bessel_i with the caller's work array (one element
// per order up to the one asked for) instead of one allocated on R's heap for
// each call: the same routine and the same values, without the allocation.

double log_bessel_i0e(double kappa) {
  if (!(kappa > kLargeArg)) {
    double work[1];
    return std::log(Rf_bessel_i_ex(kappa, 0.0, 2.0, work));
  }
  // I0(k) e^-k ~ (2 pi k)^-1/2 (1 + 1/(8k) + 9/(128k^2) + 225/(3072k^3)),
  // with log(2 pi k) split where 2 pi k overflows (k > 2.86e307).
  return log_i0_scaled(kappa);
}

double bessel_i1_i0(double kappa) {
  if (!(kappa > kLargeArg)) {
    // One evaluation gives both orders: R's routine computes I0 e^-k, I1 e^-k
    // as a sequence and returns the last, leaving the first in work[0]. That
    // element has the same bits as a separate order-0 call (checked on 3e6
    // concentrations in [0, 1e5]), at half the cost. A NaN argument returns
    // at once and leaves work unset.
    double work[2];
    const double i1 = Rf_bessel_i_ex(kappa, 1.0, 2.0, work);
    if (std::isnan(i1)) return i1;
    return i1 / work[0];
  }
  // I1/I0 ~ 1 - 1/(2k) - 1/(8k^2) - 1/(8k^3); the next term is below 1e-20.
  const double u = 1.0 / kappa;
  return 1.0 - u * (0.5 + u * (0.125 + u * 0.125));
}

}  // namespace vanomir
