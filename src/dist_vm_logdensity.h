// The von Mises log-density at one angle and its log normalising term,
// log(I0(k) e^-k), accurate for every finite concentration up to the largest
// double. Plain C++ without R, so that native tests and every scalar path
// share it.
#ifndef VANOMIR_DIST_VM_LOGDENSITY_H
#define VANOMIR_DIST_VM_LOGDENSITY_H

#include <cmath>
#include <limits>

#include "num_constants.h"

namespace vanomir {

// log(I0(k) e^-|k|), for any k (I0 is even); NaN gives NaN, +-Inf gives -Inf.
// Up to 25 the power series of I0, whose terms are all positive; above it
// Hankel's expansion, whose smallest term there is below 1e-21 relative. Up
// to 1e5 both run in long double: in double the series' sum is near e^k, and
// the rounding of its logarithm (an ulp of a number near k) alone would put
// the result 2e-15 off at k = 25, four times R's scaled Bessel function; in
// the 64-bit significand of x86's long double the result is within about an
// ulp of the double it rounds to. Beyond 1e5 three terms of Hankel's
// expansion reach double precision, and the log of 2 pi k is split so that
// it stays finite up to the largest double.
inline double log_i0_scaled(double k) {
  k = std::fabs(k);
  if (!(k <= 25)) {
    if (std::isnan(k)) return k;
    if (std::isinf(k)) return -k;
  }
  if (k <= 25) {
    const long double kl = k, q = 0.25L * kl * kl;
    long double term = 1, sum = 0;  // I0(k) - 1
    for (int j = 1; term > 1e-21L * (1 + sum); ++j) {
      term *= q / (static_cast<long double>(j) * j);
      sum += term;
    }
    return static_cast<double>(std::log1p(sum) - kl);
  }
  const double u = 1 / k;
  if (k > 1e5) {
    // I0(k) e^-k sqrt(2 pi k) - 1: three terms reach double precision here
    // (the fourth is 1e-21).
    const double s = u * (0.125 + u * (9.0 / 128.0 + u * (225.0 / 3072.0)));
    const double t = kTwoPiHi * k;
    const double log_t = std::isinf(t) ? kLog2Pi + std::log(k) : std::log(t);
    return -0.5 * log_t + std::log1p(s);
  }
  const long double ul = u;
  long double term = 1, s = 0;  // I0(k) e^-k sqrt(2 pi k) - 1
  for (int j = 1; j < 60; ++j) {
    const long double m = 2.0L * j - 1;
    term *= m * m / (8.0L * j) * ul;
    s += term;
    if (term < 1e-21L) break;
  }
  const long double two_pi = 6.28318530717958647692528676655900577L;
  return static_cast<double>(-0.5L * std::log(two_pi * k) + std::log1p(s));
}

// Log-density at x for mean direction mu and concentration kappa, with
// log_i0e = log(I0(kappa) e^-kappa):
//   -2 kappa sin^2((x - mu)/2) - log(2 pi) - log_i0e,
// which is kappa (cos(x - mu) - 1) - log(2 pi I0(kappa) e^-kappa) without
// the cancellation of cos(d) - 1 near the mode (the cosine form has an
// absolute error of kappa ulps there: 5.7% in the density at kappa = 1e15).
// The factors go in the order (-2 sq) kappa so that sq = 0 gives 0 even at
// kappa = DBL_MAX, where -2 kappa overflows; the constant is added as one
// term, -log(2 pi) - log_i0e, so that the result has the bits of the vector
// kernel's (kern_vec_loops.h), which adds its c so: subtracting the two in
// turn is an ulp off at x = 2, kappa = 25. As dnorm does: a NaN
// argument gives x + mu + kappa (NA stays NA); kappa < 0 or infinite mu give
// NaN; kappa = Inf is the point mass at mu, +Inf there and -Inf elsewhere.
inline double vm_log_density_at(double x, double mu, double kappa,
                                double log_i0e) {
  if (std::isnan(x) || std::isnan(mu) || std::isnan(kappa)) return x + mu + kappa;
  if (kappa < 0.0 || std::isinf(mu)) return std::numeric_limits<double>::quiet_NaN();
  const double h = std::sin(0.5 * (x - mu));
  const double sq = h * h;
  if (std::isinf(kappa)) {
    if (std::isnan(sq)) return sq;
    return sq == 0.0 ? kappa : -kappa;
  }
  return (-2.0 * sq) * kappa + (-kLog2Pi - log_i0e);
}

}  // namespace vanomir

#endif
