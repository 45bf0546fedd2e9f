// The Bessel ratio A_d(kappa) = I_{d/2}(kappa) / I_{d/2-1}(kappa) by Gauss's
// continued fraction, with a large-kappa expansion beyond its useful range.
#include <cmath>
#include <limits>

#include "bessel_ratio.h"
#include "vanomir.h"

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
double ratio_large_x(double x, double b) {
  constexpr int kMaxTerms = 48;
  const double d = b + b;
  const double u = 1 / x;
  double t[kMaxTerms];
  t[0] = 1;
  int n = 1;
  for (; n < kMaxTerms; ++n) {
    double conv = 0;
    for (int j = 1; j < n; ++j) conv += t[j] * t[n - j];
    t[n] = ((n - d) * u * t[n - 1] - conv) * 0.5;
    if (!(std::fabs(t[n]) > 0x1p-60)) break;
  }
  if (n == kMaxTerms) --n;
  double sum = 0;
  for (int j = n; j >= 1; --j) sum += t[j];  // smallest first
  return 1 + sum;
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
  if (kappa > tol) return _mycfG(kappa, d * 0.5, 0.0, tol);
  // First three terms of the power series of A_d at 0.
  const double k3 = kappa * kappa * kappa;
  const double k5 = k3 * kappa * kappa;
  return kappa / d - k3 / (d * d * (d + 2)) +
         2 * k5 / (d * d * d * (d + 2) * (d + 4));
}

}  // extern "C"
