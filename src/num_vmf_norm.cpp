// The von Mises-Fisher normalising constant, mean resultant length and its
// inverse in any dimension d >= 2.
//
// log C_d(kappa) = nu log kappa - (d/2) log(2 pi) - log I_nu(kappa), nu = d/2 - 1.
//
// I_nu itself overflows at kappa ~ 700 and underflows at large order, so it
// is never formed; each region evaluates nu log kappa - log I_nu(kappa) as a
// whole, from one of three expansions:
//
//  1. Power series (nu < 20, kappa <= 25 + 0.6 nu^2). With q = kappa^2 / 4,
//       I_nu(kappa) = (kappa/2)^nu / Gamma(nu + 1) * S,
//       S = sum_k q^k / (k! (nu + 1)_k),
//     so nu log kappa - log I_nu = nu log 2 + lgamma(nu + 1) - log S. All
//     terms are positive: S keeps its relative accuracy (the k-th term carries
//     about sqrt(k) roundings), and S - 1 is summed apart and taken through
//     log1p so that small kappa keeps it too. Below the switch S < e^265.
//
//  2. Hankel's large-argument expansion (nu < 20, kappa above the switch),
//       I_nu(kappa) = e^kappa / sqrt(2 pi kappa) * P,
//       P ~ sum_k (-1)^k a_k / kappa^k,
//       a_k / a_{k-1} = (4 nu^2 - (2k - 1)^2) / (8 k),
//     which omits terms of relative size e^(-2 kappa). Then
//       log C_d = (nu + 1/2) log(kappa / (2 pi)) - kappa - log P.
//     The terms fall below 2^-60 before they turn to grow once kappa exceeds
//     about 19 + nu^2 / 2 (checked for every nu < 20); the switch at
//     25 + 0.6 nu^2 leaves a margin. For half-integer nu the sum ends exactly
//     (d = 3: P = 1, the e^(-2 kappa) of sinh being below 2^-70 there).
//
//  3. Debye's expansion, uniform in z = kappa / nu (nu >= 20, every kappa):
//       I_nu(nu z) = e^(nu eta) / (sqrt(2 pi nu) (1 + z^2)^(1/4))
//                    * sum_k u_k(p) / nu^k,
//       p = 1 / sqrt(1 + z^2),  eta = sqrt(1 + z^2) + log(z / (1 + sqrt(1 + z^2))),
//     with Debye's polynomials u_k (num_debye_coef.h, made exactly by
//     data-raw/debye_coef.py). With H = hypot(nu, kappa) = nu sqrt(1 + z^2)
//     the log z of eta cancels against nu log kappa:
//       nu log kappa - log I_nu = nu log nu - H + nu log(1 + H / nu)
//                                 + (1/2) log(2 pi) + (1/2) log H - log sum,
//     with log(1 + H/nu) = log 2 + log1p((H/nu - 1) / 2) and
//     H/nu - 1 = z^2 / (1 + H/nu) below z = 1, so that kappa -> 0 gives
//     Stirling's series of lgamma(nu + 1) with nothing lost. max_p |u_k(p)|
//     is 4.6e3 at k = 16 and 2.2e4 at k = 17, so 17 terms leave at most
//     2.2e4 / 20^17 = 2e-18 relative at nu = 20, and less for every larger
//     nu and for every kappa. The alternating coefficients of u_k cancel by
//     up to 1e17 at k = 16, which the division by nu^16 >= 6.5e20 makes
//     harmless.
//
// The remaining sums, nu log nu - H + nu log(1 + H/nu) and the like, have
// terms of the size of the result except where log C_d crosses 0; there the
// error is absolute, about eps times kappa + nu log nu, which is what the
// condition of the function (kappa A_d(kappa) for a relative change of
// kappa) allows anyway.
#include "num_vmf_norm.h"

#include <cmath>
#include <limits>

#include "num_bessel_ratio.h"
#include "num_constants.h"
#include "num_debye_coef.h"
#include "vanomir.h"

namespace vanomir {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLog2 = 0.69314718055994530942;
constexpr double kDebyeMinOrder = 20;

double hankel_switch(double nu) { return 25 + 0.6 * nu * nu; }

// nu log kappa - log I_nu(kappa) by the power series (region 1).
double series_part(double nu, double kappa) {
  const double q = 0.25 * kappa * kappa;
  double term = 1, rest = 0;
  for (int k = 1; k < 100000; ++k) {
    term *= q / (k * (nu + k));
    rest += term;
    // Past the largest term they fall at least geometrically.
    if (term <= 0x1p-56 * (1 + rest) && q < k * (nu + k)) break;
  }
  return nu * kLog2 + std::lgamma(nu + 1) - std::log1p(rest);
}

// log C_d(kappa) + kappa by Hankel's expansion (region 2), without the
// -kappa that the caller adds last.
double hankel_part(double nu, double kappa) {
  double term = 1, sum = 1;
  for (int k = 1; k < 200; ++k) {
    const double prev = term;
    term *= -((2 * nu - (2 * k - 1)) * (2 * nu + (2 * k - 1))) / (8 * k * kappa);
    if (std::fabs(term) > std::fabs(prev)) break;  // not reached above the switch
    sum += term;
    if (!(std::fabs(term) > 0x1p-60 * std::fabs(sum))) break;
  }
  return (nu + 0.5) * std::log(kappa / kTwoPiHi) - std::log(sum);
}

// nu log kappa - log I_nu(kappa) by Debye's expansion (region 3).
double debye_part(double nu, double kappa) {
  const double h = std::hypot(nu, kappa);
  const double p = nu / h;
  const double z = kappa / nu;
  const double r = h / nu;  // sqrt(1 + z^2)
  const double log_one_plus_r =
      z < 1 ? kLog2 + std::log1p(0.5 * (z * z / (1 + r))) : std::log1p(r);
  double sum = 0;
  const double inv = 1 / nu;
  for (int k = kDebyeTerms - 1; k >= 0; --k) {
    double u = 0;
    for (int j = 3 * k; j >= k; --j) u = u * p + kDebyeCoef[k][j];
    for (int j = 0; j < k; ++j) u *= p;
    sum = sum * inv + u;
  }
  return nu * std::log(nu) - h + nu * log_one_plus_r + 0.5 * kLog2Pi +
         0.5 * std::log(h) - std::log(sum);
}

}  // namespace

double vmf_log_norm(double d, double kappa) {
  if (!(d >= 2) || !(d < kInf) || !(kappa >= 0)) return kNaN;
  if (kappa == kInf) return -kInf;
  const double nu = 0.5 * d - 1;
  const double half_d_log = (0.5 * d) * kLog2Pi;
  if (nu >= kDebyeMinOrder) return debye_part(nu, kappa) - half_d_log;
  if (kappa <= hankel_switch(nu)) return series_part(nu, kappa) - half_d_log;
  return hankel_part(nu, kappa) - kappa;
}

// The continued fraction (or its large-kappa expansion) at the tolerance of
// double precision.
double vmf_ratio(double kappa, double d) {
  if (kappa == 0) return 0;
  return ratio_gcf(kappa, 0.5 * d, 0x1p-52);
}

// The ratio's Riccati equation A' = 1 - A^2 - (d - 1) A / kappa gives
//   1 - A = (A' + (d - 1) A / kappa) / (1 + A),
// a sum of two positive terms for d >= 1: where A is close to 1 it keeps the
// relative accuracy of A' (about 1e-13, see ratio_deriv), which 1 - A formed
// by subtraction loses entirely.
double vmf_one_minus_ratio(double kappa, double d) {
  const double a = vmf_ratio(kappa, d);
  const double da = ratio_deriv(kappa, 0.5 * d);
  return (da + (d - 1) * (a / kappa)) / (1 + a);
}

// A_d is increasing and concave in kappa for d >= 2, so Newton's method on
// A - rho from a point below the root climbs to it monotonically; so does
// Newton's method on (1 - A) - (1 - rho), the form taken for rho >= 1/2,
// where 1 - rho is exact and 1 - A keeps its relative accuracy (at
// rho = 1 - 1e-12 A itself could give kappa to only 1e-4). The Amos-type
// lower bound starts the iteration and, with the upper bound, clamps it
// against rounding.
namespace {

// rho and b = 1 - rho, the one of them that is more accurate given exactly.
// The bounds come from rho; where b is the exact one, rho = 1 - b is rounded
// (by up to 2^-53 / b relative in b, 1e-5 at b = 1e-11), so the bounds may
// exclude the root for b: they then only start the iteration, which for the
// convex 1 - A approaches the root from below after its first step anyway.
double solve_core(double rho, double b, double d, int maxit, bool clamp, bool *converged) {
  const double nu = 0.5 * d - 1;
  const double lo = _Rinv_lower_Amos_bound(rho, nu);
  const double hi = _Rinv_upper_Amos_bound(rho, nu);
  if (clamp && !(hi > lo)) return lo;  // the bounds meet: nothing left to refine
  const bool from_one = rho >= 0.5;
  double k = lo;
  for (int it = 0; it < maxit; ++it) {
    const double resid = from_one ? vmf_one_minus_ratio(k, d) - b : vmf_ratio(k, d) - rho;
    const double slope = ratio_deriv(k, 0.5 * d);
    double step = from_one ? resid / slope : -resid / slope;
    double next = k + step;
    if (clamp) {
      if (!(next >= lo)) next = lo;
      if (!(next <= hi)) next = hi;
    } else if (!(next > 0)) {
      next = 0.5 * k;
    }
    step = next - k;
    k = next;
    // Quadratic convergence: after a step below 1e-11 relative what is left
    // is at the level of the ratio's rounding.
    if (!(std::fabs(step) > 1e-11 * k)) return k;
  }
  if (converged) *converged = false;
  return k;
}

}  // namespace

double vmf_solve_kappa(double rho, double d, int maxit, bool *converged) {
  if (converged) *converged = true;
  if (std::isnan(rho) || std::isnan(d)) return kNaN;
  if (!(d >= 2) || rho < 0 || rho > 1) return kNaN;
  if (rho == 0) return 0;
  if (rho == 1) return kInf;
  return solve_core(rho, 1 - rho, d, maxit, true, converged);
}

// Where 1 - b rounds to 1 (b below 2^-53), 1 - A_d = (d - 1) / (2 kappa)
// + (d - 1)(d - 3) / (8 kappa^2) + ... gives kappa = (d - 1) / (2 b) to
// within b d relative, below rounding for every d it is asked for.
double vmf_solve_kappa_one_minus(double b, double d, int maxit, bool *converged) {
  if (converged) *converged = true;
  if (std::isnan(b) || std::isnan(d)) return kNaN;
  if (!(d >= 2) || b < 0 || b > 1) return kNaN;
  if (b == 0) return kInf;
  if (b > 0.5) return vmf_solve_kappa(1 - b, d, maxit, converged);
  if (1 - b == 1) return (d - 1) / (2 * b);
  return solve_core(1 - b, b, d, maxit, false, converged);
}

}  // namespace vanomir
