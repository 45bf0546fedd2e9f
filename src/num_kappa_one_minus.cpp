#include "num_kappa_one_minus.h"

#include <cmath>
#include <limits>

#include "num_newton_fourier.h"

namespace vanomir {

namespace {

constexpr double kLargeKappa = 100.0;
// Below this rho, kappa from its series about 0.
constexpr double kSmallRho = 1e-4;
// Up to this rho the Newton-Fourier solver gives the start.
constexpr double kNativeMax = 0.99;

// Coefficients of 1 - A(k) = sum_i c_i / k^i, i = 1..13 (exact dyadic
// rationals, from the Hankel expansions of I0 and I1).
constexpr double kOneMinusA[] = {1.0 / 2,       1.0 / 8,
                                 1.0 / 8,       25.0 / 128,
                                 13.0 / 32,     1073.0 / 1024,
                                 103.0 / 32,    375733.0 / 32768,
                                 23797.0 / 512, 55384775.0 / 262144,
                                 2180461.0 / 2048, 24713030909.0 / 4194304,
                                 72763141.0 / 2048};

double one_minus_a_series(double k) {
  const double u = 1 / k;
  double acc = 0;
  for (int i = 12; i >= 0; --i) acc = acc * u + kOneMinusA[i];
  return acc * u;
}

double start(double rho, int maxit, double b) {
  if (!(rho <= kNativeMax)) return 1 / (b * (2 - b));
  bool crossed;
  const double nf = newton_fourier_kappa(rho, maxit, &crossed);
  if (std::isfinite(nf) && nf > 0) return nf;
  return rho * (2 - rho * rho) / (1 - rho * rho);
}

// Newton's method on A(k) = rho, or on 1 - A(k) = b for rho >= 1/2; false
// if it did not converge in maxit steps.
bool newton(double rho, int maxit, double b, const KappaRatios &f, double *out) {
  double k = start(rho, maxit, b);
  const bool from_one = rho >= 0.5;
  for (int it = 0; it < maxit; ++it) {
    const double resid = from_one ? b - kappa_one_minus_a1(k, f) : kappa_a1(k, f) - rho;
    const double step = resid / f.deriv(k);
    double knew = k - step;
    // A start above the root can overshoot below zero; halve instead.
    if (!(knew > 0)) knew = knew != knew ? knew : k / 2;
    k = knew;
    if (std::fabs(step) <= 1e-10 * knew) {
      *out = k;
      return true;
    }
  }
  *out = k;
  return false;
}

}  // namespace

double kappa_one_minus_a1(double k, const KappaRatios &f) {
  return k > kLargeKappa ? one_minus_a_series(k) : 1 - f.ratio(k);
}

double kappa_a1(double k, const KappaRatios &f) {
  return k > kLargeKappa ? 1 - one_minus_a_series(k) : f.ratio(k);
}

double kappa_from_one_minus(double b, int maxit, const KappaRatios &f, KappaCounts *counts) {
  if (b != b || b < 0 || b > 1) return std::numeric_limits<double>::quiet_NaN();
  if (b == 0) return std::numeric_limits<double>::infinity();
  double k;
  if (b > 0.5) {
    const double rho = 1 - b;
    if (rho == 0) return 0;
    if (rho < kSmallRho) return 2 * rho + std::pow(rho, 3.0) + (5.0 / 6) * std::pow(rho, 5.0);
    ++counts->far;
    if (!newton(rho, maxit, 1 - rho, f, &k)) ++counts->far_bad;
    return k;
  }
  if (b < 1e-16) return 1 / (b * (2 - b));
  ++counts->mid;
  if (!newton(1 - b, maxit, b, f, &k)) ++counts->mid_bad;
  return k;
}

}  // namespace vanomir
