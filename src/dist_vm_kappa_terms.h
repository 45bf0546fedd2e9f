// What a von Mises likelihood needs of one concentration when every
// observation has its own: log(I0(k) e^-k), A(k) = I1(k) / I0(k), A(k) / k
// and A'(k), together. Plain C++ without R, for the regression kernel and
// the native tests.
#ifndef VANOMIR_DIST_VM_KAPPA_TERMS_H
#define VANOMIR_DIST_VM_KAPPA_TERMS_H

#include <cmath>
#include <limits>

#include "dist_vm_logdensity.h"
#include "num_bessel_ratio.h"

namespace vanomir {

struct KappaTerms {
  double log_i0e;   // log(I0(k) e^-k)
  double a;         // A(k)
  double a_over_k;  // A(k) / k, 1/2 at k = 0
  double a_prime;   // A'(k) = 1 - A / k - A^2
};

// Reciprocals and ratios the loops below multiply by: a division in long
// double costs several times a product, and the loops' chains of
// dependent operations set the pass's speed.
struct KappaTermTables {
  long double inv_j2[64];  // 1 / j^2
  long double inv_j1[64];  // 1 / (j + 1)
  long double h0[200];     // (2j - 1)^2 / (8 j), Hankel's ratios for I0
  long double h1[200];     // ((2j - 1)^2 - 4) / (8 j), for I1
  KappaTermTables() {
    for (int j = 1; j < 64; ++j) {
      inv_j2[j] = 1.0L / (static_cast<long double>(j) * j);
      inv_j1[j] = 1.0L / (j + 1);
    }
    inv_j2[0] = inv_j1[0] = 1;
    h0[0] = h1[0] = 0;
    for (int j = 1; j < 200; ++j) {
      const long double m = 2.0L * j - 1, e = 8.0L * j;
      h0[j] = m * m / e;
      h1[j] = (m * m - 4) / e;
    }
  }
};

inline const KappaTermTables &kappa_term_tables() {
  static const KappaTermTables t;
  return t;
}

// For 0 <= k < Inf. Up to 25 the power series of I0 and I1 in one loop, in
// long double as log_i0_scaled (at most 47 terms at k = 25, with the same
// stopping rule); A / k then comes without dividing by a tiny k, and
// 1 - A/k - A^2 loses at most 1/A'(25) ~ 1e3 ulps of long double. Above 25
// log_i0e is log_i0_scaled's, and Hankel's expansions of I0 and I1 give A;
// A' comes from the package's expansion of the ratio's derivative from 40
// on, where 1 - A/k - A^2 would cancel like k^2 (A' ~ 1 / (2 k^2)). With
// `derivs` false only log_i0e is formed (the others are NaN).
inline KappaTerms vm_kappa_terms(double k, bool derivs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  KappaTerms t{nan, nan, nan, nan};
  if (!(k >= 0) || std::isinf(k)) return t;
  const KappaTermTables &tab = kappa_term_tables();
  if (k <= 25) {
    const long double kl = k, q = 0.25L * kl * kl;
    long double term = 1, sum = 0, sum1 = 1;  // I0 - 1, I1 / (k / 2)
    for (int j = 1; term > 1e-21L * (1 + sum) && j < 64; ++j) {
      term *= q * tab.inv_j2[j];
      sum += term;
      if (derivs) sum1 += term * tab.inv_j1[j];
    }
    t.log_i0e = static_cast<double>(std::log1p(sum) - kl);
    if (derivs) {
      const long double ak = 0.5L * sum1 / (1 + sum);
      const long double a = ak * kl;
      t.a = static_cast<double>(a);
      t.a_over_k = static_cast<double>(ak);
      t.a_prime = static_cast<double>(1 - ak - a * a);
    }
    return t;
  }
  t.log_i0e = log_i0_scaled(k);
  if (!derivs) return t;
  // I_nu(k) e^-k sqrt(2 pi k) = 1 + sum_j t_j, with t_j / t_{j-1} =
  // -(4 nu^2 - (2j - 1)^2) / (8 j k); the terms fall while j < 2k, and at
  // k > 25 they pass 1e-21 well before that.
  const long double ul = 1.0L / k;
  long double t0 = 1, t1 = 1, s0 = 0, s1 = 0;
  for (int j = 1; j < 200; ++j) {
    t0 *= tab.h0[j] * ul;
    t1 *= tab.h1[j] * ul;
    s0 += t0;
    s1 += t1;
    if (t0 < 1e-21L && std::fabs(t1) < 1e-21L) break;
  }
  const long double a = (1 + s1) / (1 + s0);
  t.a = static_cast<double>(a);
  t.a_over_k = static_cast<double>(a * ul);
  t.a_prime = k >= 40 ? ratio_deriv(k, 1.0)
                      : static_cast<double>(1 - a * ul - a * a);
  return t;
}

}  // namespace vanomir

#endif
