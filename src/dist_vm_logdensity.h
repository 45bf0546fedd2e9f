// The von Mises log normalising term, log(I0(k) e^-k), accurate for every
// finite concentration up to the largest double (the log-density itself is
// vanomir::vm_log_density_at, kern_density_recycled.h). Plain C++ without R,
// so that native tests and every scalar path share it.
#ifndef VANOMIR_DIST_VM_LOGDENSITY_H
#define VANOMIR_DIST_VM_LOGDENSITY_H

#include <cmath>

#include "num_constants.h"

namespace vanomir {

constexpr double kTwoPi = kTwoPiHi;

// log(I0(k) e^-|k|), for any k (I0 is even); NaN gives NaN, +-Inf gives -Inf.
// Up to 25 the power series of I0, whose terms are all positive; above it
// Hankel's expansion, whose smallest term there is below 1e-21 relative. The
// log of 2 pi k is split so that it stays finite up to the largest double.
inline double log_i0_scaled(double k) {
  k = std::fabs(k);
  if (!(k <= 25)) {
    if (std::isnan(k)) return k;
    if (std::isinf(k)) return -k;
  }
  if (k <= 25) {
    const double q = 0.25 * k * k;
    double term = 1, sum = 0;  // I0(k) - 1
    for (int j = 1; term > 1e-17 * (1 + sum); ++j) {
      term *= q / (static_cast<double>(j) * j);
      sum += term;
    }
    return std::log1p(sum) - k;
  }
  double s;  // I0(k) e^-k sqrt(2 pi k) - 1
  const double u = 1 / k;
  if (k > 1e5) {
    // Three terms reach double precision here (the fourth is 1e-21).
    s = u * (0.125 + u * (9.0 / 128.0 + u * (225.0 / 3072.0)));
  } else {
    double term = 1;
    s = 0;
    for (int j = 1; j < 60; ++j) {
      const double m = 2.0 * j - 1;
      term *= m * m / (8.0 * j) * u;
      s += term;
      if (term < 1e-18) break;
    }
  }
  const double t = kTwoPi * k;
  const double log_t = std::isinf(t) ? kLog2Pi + std::log(k) : std::log(t);
  return -0.5 * log_t + std::log1p(s);
}

}  // namespace vanomir

#endif
