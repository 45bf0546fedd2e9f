// Derivative of the Bessel ratio with respect to kappa.
#include <cmath>

#include "num_bessel_ratio.h"
#include "vanomir.h"

using namespace vanomir;

extern "C" VANOMIR_API double _Aprime_GCF(double kappa, double d, double A,
                                          double tol) {
  // A'_d(0) = 1 / d exactly (the series' value; above the largest double
  // for d below 5.6e-309, where it overflows as it should).
  if (kappa == 0 && d > 0) return 1 / d;
  if (ratio_series_ok(kappa, d, tol)) {
    // Term-by-term derivative of the ratio's power series at 0. The circular
    // case keeps its historical eight-decimal s^2 coefficient.
    const double s = kappa * kappa;
    if (d == 2) return 0.5 - 0.1875 * s + 0.05208333 * s * s;
    return 1 / d - 3 * s / (d * d * (d + 2)) +
           10 * s * s / (d * d * d * (d + 2) * (d + 4));
  }
  // A' = 1 - A^2 - (d - 1) A / kappa, from the Bessel recurrences, for a
  // ratio the caller supplies: the result is as good as that ratio (the form
  // cancels as kappa grows, so an A with error delta gives an A' off by about
  // 2 delta).
  if (kappa > tol && !std::isnan(A)) return (1 - A * A) - (d - 1) * A / kappa;
  // Without a ratio, A' is computed directly, accurate at every finite
  // kappa > 0 and d > 0. Out of the domain the form above stays, with the
  // ratio of _A_GCF.
  if (kappa > 0 && kappa < HUGE_VAL && d > 0 && d < HUGE_VAL && tol >= 0)
    return ratio_tiny_d(d) ? ratio_deriv_tiny_d(kappa, d) : ratio_deriv(kappa, d * 0.5);
  A = _A_GCF(kappa, d, tol);
  return (1 - A * A) - (d - 1) * A / kappa;
}
