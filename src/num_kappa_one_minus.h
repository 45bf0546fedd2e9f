// The concentration kappa for many values of b = 1 - Rbar in one call: the
// same start and Newton steps as the package's R solver, element by element
// (each element's iteration depends on nothing else), so that a fit of many
// groups costs no R-level loop. The Bessel ratio and its derivative come
// from the caller, so the values are those of the functions it names.
#ifndef VANOMIR_NUM_KAPPA_ONE_MINUS_H
#define VANOMIR_NUM_KAPPA_ONE_MINUS_H

namespace vanomir {

struct KappaRatios {
  // I1(k) / I0(k), for 0 < k <= 100.
  double (*ratio)(double k);
  // A'(k) for k > 0 finite.
  double (*deriv)(double k);
};

// Elements that took Newton's method and those of them that did not converge
// in maxit steps: from b > 1/2 (solved from rho = 1 - b) and from b in
// [1e-16, 1/2] (solved from b itself).
struct KappaCounts {
  long far = 0, far_bad = 0, mid = 0, mid_bad = 0;
};

// 1 - A(k) and A(k): the ratio up to k = 100, the expansion of 1 - A in 1/k
// above.
double kappa_one_minus_a1(double k, const KappaRatios &f);
double kappa_a1(double k, const KappaRatios &f);

// kappa for b in [0, 1] (NaN for NaN; Inf for 0); counts added to *counts.
double kappa_from_one_minus(double b, int maxit, const KappaRatios &f, KappaCounts *counts);

}  // namespace vanomir

#endif
