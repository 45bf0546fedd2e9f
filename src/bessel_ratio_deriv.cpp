// Derivative of the Bessel ratio with respect to kappa.
#include <cmath>

#include "vanomir.h"

extern "C" VANOMIR_API double _Aprime_GCF(double kappa, double d, double A,
                                          double tol) {
  if (kappa > tol) {
    if (std::isnan(A)) A = _A_GCF(kappa, d, tol);
    // A' = 1 - A^2 - (d - 1) A / kappa, from the Bessel recurrences.
    return (1 - A * A) - (d - 1) * A / kappa;
  }
  // Term-by-term derivative of the ratio's power series at 0. The circular
  // case keeps its historical eight-decimal s^2 coefficient.
  const double s = kappa * kappa;
  if (d == 2) return 0.5 - 0.1875 * s + 0.05208333 * s * s;
  return 1 / d - 3 * s / (d * d * (d + 2)) +
         10 * s * s / (d * d * d * (d + 2) * (d + 4));
}
