// The Bessel ratio A_d(kappa) = I_{d/2}(kappa) / I_{d/2-1}(kappa) by Gauss's
// continued fraction, with a large-kappa expansion beyond its useful range.
#include <cmath>
#include <limits>

#include "num_bessel_ratio.h"
#include "vanomir.h"

namespace vanomir {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An in-domain sum always ends; an out-of-domain one (b <= 0) that is still
// running after this many iterations is given up as NaN.
constexpr long kOutOfDomainCap = 100000;

// Scale exponent for q, e and f when x or b is so large that x*x/4 or
// b*(b-1) would overflow. Scaling by a power of two leaves the roundings of
// the recurrence unchanged (the increments of f that could underflow are far
// below the rounding of f anyway), so results are those of unbounded
// exponents.
int cf_scale(double x, double b) {
  const double big = std::fmax(std::fabs(x), std::fabs(b));
  if (!(big > 0x1p500)) return 0;
  if (std::isinf(big)) return 0;
  return std::ilogb(big) - 8;
}

}  // namespace

// The sum of the continued fraction in its series form,
//   I_b/I_{b-1} = sum_k term_k,  term_0 = x/(2b),  term_k = term_{k-1} h_k,
//   h_k = -l_k/(l_k + e_k),  l_k = (x^2/4)(1 + h_{k-1}),  e_k = (b+k-1)(b+k).
// Forming 1 + h_{k-1} from h_{k-1} loses all digits once h is close to -1
// (large x): at x = 1e6 the plain form already returns a ratio above 1, and
// from x ~ 3e8 on h rounds to -1 and the sum to 0. We carry g = 1 + h
// instead, as g_k = e_k/(l_k + e_k), which is the same quantity without the
// cancellation; h_k is still -l_k/(l_k + e_k), so the terms, the stopping
// rule and the iteration counts are those of the plain recurrence.
double cf_ratio_sum(double x, double b, double tol, long *iterations) {
  long k = 0;
  const int m = cf_scale(x, b);
  const double xs = std::ldexp(x, -m);
  double q = xs * xs * 0.25;
  double f = b + b;
  double term = x / f;
  double sum = term;
  double e = std::ldexp(b, -m) * std::ldexp(b - 1, -m);
  f = std::ldexp(f, -2 * m);
  const double two = std::ldexp(2.0, -2 * m);
  const bool in_domain = b > 0;
  if (std::fabs(term) > tol * sum) {
    double g = 1;  // 1 + h, with h = 0 before the first iteration
    do {
      e += f;
      f += two;
      const double l = q * g;
      const double den = l + e;
      const double h = -l / den;
      g = e / den;
      term *= h;
      sum += term;
      ++k;
      if (!in_domain) {
        // Once b + k - 1 > 0, every later e is positive and every later h
        // lies in (-1, 0]: the terms alternate and shrink, so a sum whose
        // latest term is smaller than itself keeps its sign. If tol * sum is
        // then negative the stopping test can never be met.
        if (b + static_cast<double>(k) - 1 > 0 && g >= 0 &&
            std::fabs(term) < std::fabs(sum) && tol * sum < 0) {
          sum = kNaN;
          break;
        }
        if (k >= kOutOfDomainCap) {
          sum = kNaN;
          break;
        }
      }
    } while (std::fabs(term) > tol * sum);
  }
  if (iterations) *iterations = k;
  return sum;
}

// Large-x expansion. Write A(x) = I_b(x)/I_{b-1}(x) and d = 2b. The ratio
// solves the Riccati equation that follows from the Bessel recurrences,
//   A' = 1 - A^2 - (d - 1) A / x.
// Substituting the asymptotic series A ~ sum_{n>=0} c_n x^-n and matching
// powers of 1/x gives c_0 = 1 (the root that is the limit of a ratio of
// positive, eventually increasing functions) and, for n >= 1,
//   c_n = ((n - d) c_{n-1} - sum_{j=1}^{n-1} c_j c_{n-j}) / 2,
// so c_1 = (1 - d)/2, c_2 = (1 - d)(2 - d)/4 - (1 - d)^2/8, ... For d = 2
// this is 1 - 1/(2x) - 1/(8x^2) - 1/(8x^3) - ..., for d = 1 it is exactly 1
// and for d = 3 exactly 1 - 1/x, as tanh and coth x - 1/x require. The
// series omits terms of relative size exp(-2x), far below double precision
// beyond the switch.
//
// We sum the scaled terms t_n = c_n x^-n, which obey the same recurrence
// with (n - d) t_{n-1} / x in place of (n - d) c_{n-1}; they stay of order
// one whatever x and d are, so nothing overflows even at x = 1e300.
//
// Size of the terms: c_n is a polynomial of degree n in d whose growth comes
// from two sources, a geometric one of rate about (d-1)/2 (the expansion of
// the large-order form x / ((d-1)/2 + sqrt(((d-1)/2)^2 + x^2)) in powers of
// d/x, which converges only for x > (d-1)/2) and a factorial one, about
// (n-1)!/2^n, from the exp(-2x) terms. With x >= 8d the first makes
// |t_n| <= about 16^-n, and with x >= 25 the second stays below 2^-60 from
// about n = 35 to well beyond the 48 terms we allow, so the terms fall below
// 2^-60 before they could start to grow.
namespace {

// The scaled terms t_0 .. t_n of the expansion into t (room for kMaxTerms),
// returning n. Near x = 8d the odd terms nearly vanish for large d (the
// expansion is then close to that of sqrt(1 + w^2) - w, w = (d - 1)/(2x),
// which has only even powers beyond w), so one small term does not end the
// series: two in a row below `floor` do.
constexpr int kMaxTerms = 48;

int large_x_terms(double x, double b, double floor, double *t) {
  const double d = b + b;
  const double u = 1 / x;
  t[0] = 1;
  int n = 1;
  for (; n < kMaxTerms; ++n) {
    double conv = 0;
    for (int j = 1; j < n; ++j) conv += t[j] * t[n - j];
    t[n] = ((n - d) * u * t[n - 1] - conv) * 0.5;
    if (n >= 2 && !(std::fabs(t[n]) > floor) && !(std::fabs(t[n - 1]) > floor))
      break;
  }
  if (n == kMaxTerms) --n;
  return n;
}

}  // namespace

double ratio_large_x(double x, double b) {
  double t[kMaxTerms];
  const int n = large_x_terms(x, b, 0x1p-60, t);
  double sum = 0;
  for (int j = n; j >= 1; --j) sum += t[j];  // smallest first
  return 1 + sum;
}

// A' from the same expansion, term by term: d/dx (c_n x^-n) = -n t_n / x.
// Every t_n with n >= 1 carries the factor 1 - d, so the terms are judged
// against t_1 rather than against 1.
double ratio_large_x_deriv(double x, double b) {
  double t[kMaxTerms];
  const double t1 = (1 - (b + b)) * 0.5 / x;
  const int n = large_x_terms(x, b, 0x1p-60 * std::fabs(t1), t);
  double sum = 0;
  for (int j = n; j >= 1; --j) sum += j * t[j];
  return -sum / x;
}

// Where the sum hands over to the expansion, for order b = d/2 > 0.
//
// Cost: the sum needs about 5 sqrt(x) iterations while b is small against x,
// and about x ln(x / (d tol)) / (2b) when b is large; below max(1e4, 8d) that
// is at most about 600 iterations at tol = 1e-6 (a few microseconds), and
// about 3000 at tol = 1e-300.
//
// Rounding: the terms start at x/d and nearly cancel, so the sum carries an
// absolute rounding error of about eps x/d (measured: 3e-13 at x = 2500,
// d = 1). That is far below tol = 1e-6 up to 1e4, where we keep the sum and
// its stopping rule (1e4 covers every kappa that the circular solver visits
// for rho up to 0.9999). For a tol so small that this floor would exceed it,
// the switch moves down to x = tol / (8 eps), but not below 25, where the
// expansion is still good to double precision (its omitted terms, of size
// exp(-2x), are below 2e-22).
//
// 8d is where the expansion converges like 16^-n (see above).
double cf_ratio_switch(double b, double tol) {
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  const double k = std::fmin(1e4, std::fmax(25.0, tol / (8 * kEps)));
  return std::fmax(k, 16 * b);
}

// For an order b below 1/2 the first term x/(2b) can dwarf the ratio: the
// sum then cancels to about eps x/(2b) (at d = 1e-20 and x = 0.5 it is off
// by 4). Where that floor would pass tol/4 we use the recurrence
// I_{b-1} = (2b/x) I_b + I_{b+1} instead, A_b = 1 / (2b/x + A_{b+1}), whose
// terms are both positive, so A_b keeps the relative accuracy of A_{b+1}.
bool cf_small_order(double x, double b, double tol) {
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  return b < 0.5 && x / (2 * b) > tol / (16 * kEps);
}

double ratio_gcf(double x, double b, double tol) {
  if (b > 0) {
    // For x > 0 the terms are positive-led and alternate, so the running sum
    // stays positive and a negative tol is never met.
    if (x > 0 && tol < 0) return kNaN;
    if (tol >= 0 && x > cf_ratio_switch(b, tol)) return ratio_large_x(x, b);
    if (x > 0 && cf_small_order(x, b, tol))
      return 1 / (2 * b / x + ratio_gcf(x, b + 1, tol));
  }
  double s = cf_ratio_sum(x, b, tol, nullptr);
  // The exact ratio is below 1 for b >= 1/2; a sum that stops within tol
  // of it can overshoot where 1 - A is below tol (d = 1 at x = 1e5).
  if (b >= 0.5 && s > 1) s = 1;
  return s;
}

// The continued-fraction sum and its derivative in x together, as forward
// differentiation of the recurrence of cf_ratio_sum (h' = g' = -e l' / den^2,
// l' = q' g + q g', term' = term'_prev h + term_prev h'). Both stop at the
// relative tolerance t. For x >= 0, b >= 1/4 and x below both 40 and 16 b the
// terms cancel by at most a factor of about 100, so the derivative is good
// to about 1e-14 there.
double cf_ratio_sum_deriv(double x, double b, double t, double *deriv) {
  // In long double where it is wider (x86's 64-bit mantissa): near d = 1,
  // A' falls to sech^2 x, 4e-13 at x = 15, and the derivative's terms are of
  // order one, so double's rounding would leave 1e-4 of it.
  using T = long double;
  const int m = cf_scale(x, b);
  const T xs = std::ldexp(static_cast<T>(x), -m);
  T q = xs * xs * 0.25L;
  const T dq = std::ldexp(xs * 0.5L, -m);
  T f = static_cast<T>(b) + b;
  T term = x / f, dterm = 1 / f;
  T sum = term, dsum = dterm;
  T e = std::ldexp(static_cast<T>(b), -m) * std::ldexp(static_cast<T>(b) - 1, -m);
  f = std::ldexp(f, -2 * m);
  const T two = std::ldexp(static_cast<T>(2), -2 * m);
  T g = 1, dg = 0;
  for (long k = 0; k < kOutOfDomainCap; ++k) {
    if (!(std::fabs(term) > t * sum) && !(std::fabs(dterm) > t * std::fabs(dsum)))
      break;
    e += f;
    f += two;
    const T l = q * g;
    const T dl = dq * g + q * dg;
    const T den = l + e;
    const T h = -l / den;
    const T dh = -(e / den) * (dl / den);
    g = e / den;
    dg = dh;
    dterm = dterm * h + term * dh;
    term *= h;
    sum += term;
    dsum += dterm;
  }
  *deriv = static_cast<double>(dsum);
  return static_cast<double>(sum);
}

namespace {

// A_d' from order d + 2 by 1 / A_d = d / x + A_{d+2}:
//   A_d' = A_d^2 (d / x^2 - A_{d+2}') = ((d - x (x A_{d+2}')) / D) / D
// with D = d + x A_{d+2} and A_d = x / D. In this order nothing overflows
// unless A_d' does: d / x^2 alone would at x = 4e-308, d = 2e-161, where
// A_d' is 1 / d, and the two terms apart at subnormal d, giving Inf - Inf.
double deriv_from_next_order(double x, double d, double a_next, double da_next) {
  const double den = d + x * a_next;
  return ((d - x * (x * da_next)) / den) / den;
}

}  // namespace

// A'_d(x) for x > 0, b = d/2 > 0 to about 1e-13 relative
// (absolute against the size of its terms where A' changes sign, d < 1):
//  - d = 1: A = tanh x, A' = 4 e^-2x / (1 + e^-2x)^2;
//  - b < 1/4: from order b + 1 by A_b = 1 / (2b/x + A_{b+1}), whose derivative
//    is A_b^2 (2b/x^2 - A'_{b+1});
//  - x >= max(40, 16 b): the large-x expansion term by term (its neglected
//    terms, of relative size x^2 e^-2x / |d - 1|, are below 1e-15 there for
//    every d != 1 in doubles); from x = 15 or 20 on for d near 1, with sech^2 x
//    added back;
//  - otherwise the continued fraction with its derivative.
// 1 - A^2 - (d - 1) A / x cancels to A' ~ (d - 1) / (2 x^2) from x ~ 10 on,
// and for large d already at x ~ d, so no path forms it.
double ratio_deriv(double x, double b) {
  const double d = b + b;
  if (d == 1) {
    const double e = std::exp(-2 * x);
    return 4 * e / ((1 + e) * (1 + e));
  }
  if (b < 0.25) return deriv_from_next_order(x, d, ratio_gcf(x, b + 1, 0x1p-52),
                                             ratio_deriv(x, b + 1));
  if (std::fabs(d - 1) < 1e-2 && x >= (std::fabs(d - 1) < 1e-6 ? 15 : 20)) {
    // Near d = 1 A' itself is small, (d - 1) / (2 x^2), and the sum would
    // lose it; the terms that the expansion omits are those of sech^2 x at
    // d = 1, and change with d only by O((d - 1) x^2 e^-2x) relative.
    const double e = std::exp(-2 * x);
    return ratio_large_x_deriv(x, b) + 4 * e / ((1 + e) * (1 + e));
  }
  if (x >= std::fmax(40.0, 16 * b)) return ratio_large_x_deriv(x, b);
  double deriv;
  cf_ratio_sum_deriv(x, b, 0x1p-52, &deriv);
  return deriv;
}

// The power series serves where it is accurate: besides kappa <= tol, its
// terms fall by about kappa^2 / (d (d + 2)), so kappa^2 must also be small
// against d (at d = 1e-12 and kappa = 1e-6 three terms are 12% off), and
// d^3 must not underflow (below d = 1e-100 it can, giving 0/0). Elsewhere
// the continued fraction and its small-order recurrence give
// 1 / (d / kappa + kappa / 2) and the rest.
bool ratio_series_ok(double kappa, double d, double tol) {
  return !(kappa > tol) && !(kappa > 0 && kappa * kappa > tol * d) &&
         !(d > 0 && d < 1e-100);
}

// Dimensions so small that d / 2 + 1 rounds to 1 (and that halving d can
// round, once d is subnormal: at d = 5e-324 it gives 0) take the recurrence
// I_{b-1} = (2b/x) I_b + I_{b+1} with d itself,
//   1 / A_d = d / x + A_{d+2},  and d + 2 rounds to 2,
// both terms positive, so A_d keeps the relative accuracy of A_2.
bool ratio_tiny_d(double d) { return d > 0 && d < 0x1p-1000; }

// Its derivative likewise, from A_2 and A_2'; it overflows only where A_d'
// itself does (A_d'(0) = 1 / d is above the largest double for d below
// 5.6e-309).
double ratio_deriv_tiny_d(double x, double d) {
  return deriv_from_next_order(x, d, ratio_gcf(x, 1, 0x1p-52), ratio_deriv(x, 1));
}

}  // namespace vanomir

// The exported C routines, over the helpers above.
using namespace vanomir;

extern "C" {

// The sum is odd in x: negating x negates every term and the sum, so the
// stopping test |term| > tol * sum holds for (-x, tol) exactly when it holds
// for (x, -tol).
VANOMIR_API double _mycfG(double x, double b, double ignored, double tol) {
  (void)ignored;
  if (x < 0) return -ratio_gcf(-x, b, -tol);
  return ratio_gcf(x, b, tol);
}

VANOMIR_API double _A_GCF(double kappa, double d, double tol) {
  if (ratio_tiny_d(d) && kappa >= 0) return 1 / (d / kappa + _A_GCF(kappa, 2, tol));
  if (!ratio_series_ok(kappa, d, tol)) return _mycfG(kappa, d * 0.5, 0.0, tol);
  // First three terms of the power series of A_d at 0.
  const double k3 = kappa * kappa * kappa;
  const double k5 = k3 * kappa * kappa;
  return kappa / d - k3 / (d * d * (d + 2)) +
         2 * k5 / (d * d * d * (d + 2) * (d + 4));
}

}  // extern "C"
