// Amos-type bounds for the inverse of the Bessel ratio R_nu = I_{nu+1}/I_nu,
// and the inverse of G(t) = t / (alpha + sqrt(t^2 + beta^2)) they are built
// from.
#include <cmath>

#include "vanomir.h"

namespace vanomir {

namespace {

// 1 - rho^2 as (1 - rho)(1 + rho): 1 - rho is exact for rho in [1/2, 2], so
// the pole at rho = 1 keeps its relative accuracy (1 - rho^2 loses eps / (1 -
// rho^2) of it, enough to lift the lower bound above the root).
inline double one_minus_sq(double rho) { return (1 - rho) * (1 + rho); }

// G inverse with alpha and beta already scaled so that their squares neither
// overflow nor underflow.
inline double ginv_core(double rho, double alpha, double beta, double w) {
  const double r = (rho * rho) * (alpha * alpha) + (beta * beta) * w;
  return ((alpha + std::sqrt(r)) * rho) / w;
}

// A power of two that brings alpha and beta to where their squares are
// finite and normal (0 where they already are): G inverse is homogeneous of
// degree one in (alpha, beta), and scaling by 2^m is exact.
inline int ginv_scale(double alpha, double beta) {
  const double big = std::fmax(std::fabs(alpha), std::fabs(beta));
  if (!(big > 0x1p500 || (big < 0x1p-500 && big > 0))) return 0;
  if (std::isinf(big)) return 0;
  return std::ilogb(big);
}

// Near rho = 1 the lower bound and the root agree to O((1 - rho)^2)
// relative, below rounding from rho = 1 - 2^-25 on, and the upper bound is
// only O(1 - rho) above it. There both are moved outwards by 2^-50 relative
// (four ulps, more than the roundings of the formula), so that the bracket
// holds in floating point too.
constexpr double kTightBelow = 0x1p-24;  // 1 - rho^2 below this
constexpr double kWiden = 0x1p-50;

double lower_unwidened(double rho, double nu) {
  const double w = one_minus_sq(rho);
  const double c1 = _Ginv(rho, nu, nu + 2);
  double c2;
  if (nu == 0) {
    // beta^2 is 0.8660254 squared, the rounded sqrt(3)/2, not 0.75.
    const double r = (rho * rho) * 0.25 + 0.7499999934451599 * w;
    c2 = ((0.5 + std::sqrt(r)) * rho) / w;
  } else {
    // (nu + 3/2)(nu + 1/2) overflows long before its root does.
    const double beta = nu < 1e150 ? std::sqrt((nu + 1.5) * (nu + 0.5))
                                   : std::sqrt(nu + 1.5) * std::sqrt(nu + 0.5);
    c2 = _Ginv(rho, nu + 0.5, beta);
  }
  return c1 > c2 ? c1 : c2;
}

double upper_unwidened(double rho, double nu) { return _Ginv(rho, nu + 0.5, nu + 1.5); }

// Besides rho near 1, the bounds are widened alike where rho is small: the
// lower bound meets the root to O(rho^4) relative (at least 0.04 rho^4 /
// (1 + nu), measured against mpmath roots for nu from 0 to 1e6: 4e-14 at
// rho = 1e-3, nu = 0), and the upper bound meets the lower one to O(rho^2),
// so that rounding can put either on the wrong side (by an ulp at rho =
// 1e-6, and by up to 4 ulps with the bounds crossed at rho = 6e-5 for nu =
// 1e212, where nu + 1/2 rounds to nu). Where the gap can be below 2^-45, or
// the two computed bounds are within 2^-48 of each other, both move out.
bool widen(double rho, double nu, double lower, double upper) {
  const double w = one_minus_sq(rho);
  if (!(w >= 0)) return false;
  if (w < kTightBelow) return true;
  // The lower bound's gap near rho = 1 is about (1 - rho)^2 / (2 nu + 1)
  // relative (measured against the mpmath roots for nu from 0 to 100), so
  // for a large order it falls below rounding well before 1 - rho^2 =
  // 2^-24 (at nu = 100 and rho = 1 - 2^-24 the bound was a third of an ulp
  // above the root): move out wherever it can be below 2^-46.
  if (w * w < 0x1p-44 * (2 * nu + 1)) return true;
  if (!(rho > 0)) return false;
  const double r2 = rho * rho;
  return lower > upper * (1 - 0x1p-48) || 0.04 * (r2 * r2) < 0x1p-45 * (1 + nu);
}

}  // namespace

}  // namespace vanomir

// The exported C routines, over the helpers above.
using namespace vanomir;

extern "C" {

// The root t of rho = G(t) with the plus sign. No branch on rho, so NaN and
// the poles at rho = +-1 come out of the arithmetic.
VANOMIR_API double _Ginv(double rho, double alpha, double beta) {
  const double w = one_minus_sq(rho);
  const int m = ginv_scale(alpha, beta);
  if (m == 0) return ginv_core(rho, alpha, beta, w);
  return std::ldexp(
      ginv_core(rho, std::ldexp(alpha, -m), std::ldexp(beta, -m), w), m);
}

VANOMIR_API double _Rinv_lower_Amos_bound(double rho, double nu) {
  const double lower = lower_unwidened(rho, nu);
  return widen(rho, nu, lower, upper_unwidened(rho, nu)) ? lower * (1 - kWiden) : lower;
}

VANOMIR_API double _Rinv_upper_Amos_bound(double rho, double nu) {
  const double upper = upper_unwidened(rho, nu);
  return widen(rho, nu, lower_unwidened(rho, nu), upper) ? upper * (1 + kWiden) : upper;
}

}  // extern "C"
