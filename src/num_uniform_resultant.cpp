// Null distributions of the Rayleigh and V statistics, exactly.
//
// For n independent uniform angles let C = sum cos theta_i, S = sum sin
// theta_i, V = C (the projection on a fixed direction) and R = |(C, S)|.
// Both tails are inverse Laplace transforms along a vertical line
// Re z = s > 0, with I0 the moment generating function of cos theta:
//
//   P(V >= v) = (1 / 2 pi i) int I0(z)^n exp(-z v) / z dz,
//   P(R >= r) = (1 / 2 pi i) int I0(z)^n 2 r K1(r z) dz.
//
// The first is the usual inversion of E exp(z V) = I0(z)^n. The second
// follows from it: (C, S) is isotropic, so V = R cos(Phi) with Phi uniform
// and independent of R, whence P(R >= r) = 2 int_r^n f_V(v) v /
// sqrt(v^2 - r^2) dv (the Abel transform between the radial and the
// marginal density in the plane), and int_r^inf exp(-z v) 2 v /
// sqrt(v^2 - r^2) dv = 2 r K1(r z). Both integrands are analytic for
// Re z > 0 and the line may sit anywhere there; it is put at the saddle
// point of I0(z)^n exp(-z v), n I1(s) / I0(s) = v (but not below
// 1 / sqrt(n), where the pole at 0 would sharpen the peak). There the
// integrand, scaled by its value at t = 0, is 1 at z = s and neither
// oscillates nor cancels near its peak, so the tail keeps its relative
// accuracy however small it is: P is exp(L) times an O(1) integral, with L
// carried as a logarithm, down to the underflow of exp(L). This is the
// Lugannani-Rice saddle point made exact: the saddle-point approximation
// is the integral's leading term.
//
// The integral over t = Im z, by symmetry (1 / pi) Re int_0^inf, is taken
// on [0, T] by adaptive Gauss-Kronrod (7, 15) panels of half the peak's
// width W = 1 / sqrt(n A'(s)), A = I1 / I0, stopping where the integrand
// has fallen below 1e-19 of its peak. For small n it decays only like
// t^(-n/2 - 1) (V) or t^(-n/2 - 1/2) (R) and oscillates; beyond
// T = max(30, 8 W) the integrand is then expanded with the Hankel
// expansion I0(z) = exp(z) P(z) + i exp(-z) Q(z) into n + 1 terms with
// pure exponentials exp(z (omega - 2k)), and each term's path is turned
// from the vertical onto the horizontal ray from s + iT on which its
// exponential decays (to the left for omega - 2k > 0, to the right for
// < 0, straight up for 0). |z| >= T >= 30 on every such path, where the
// expansion holds to double precision, and the rays are summed by exp-sinh
// quadrature, which takes both the exponential and the algebraic decay.
//
// The Bessel functions of complex argument, all scaled (exp(-z) I0,
// exp(-z) I1, exp(z) K1): I0 and I1 below |z| = 30 by the trapezoid rule
// on the circle, exact up to I_M(z) with M = 2|z| + 40 nodes (below 1e-30
// of the result), and above by their Hankel expansions, summed to the
// smallest term (error ~ exp(-2|z|)); K1 below |z| = 1 by its series,
// from 1 to 30 by the trapezoid rule on int_0^inf exp(-z x) (1 + x) /
// sqrt(x (x + 2)) dx taken along the ray arg x = -arg z (where the
// exponential is real) with x = u^2, and beyond by its Hankel expansion;
// K1 left of the imaginary axis (needed on the left rays) from
// K1(w) = -K1(-w) - i pi I1(-w).
//
// Accuracy, against mpmath values by other routes (tests/testthat/
// uniform-resultant-ref.csv, data-raw/uniform_resultant_ref.py): relative
// error below 1e-12 in the bulk and the far tail for n from 2 to 200, for
// both statistics; beyond, the n ulps of n log I0 set it. Cost: a few hundred to a few thousand
// complex exponentials, independent of n for large n.
#include "num_uniform_resultant.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "num_bessel_ratio.h"

namespace vanomir {

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kEulerGamma = 0.57721566490153286061;
// Where the Hankel expansions take over.
constexpr double kHankelFrom = 30;
const cplx kI(0, 1);

// (1 / M) sum over M equispaced angles of w(theta) exp(z (cos theta - 1)),
// w = 1 (I0) or cos theta (I1): exact up to the terms I_M(z), I_2M(z), ...
// The angles j and M - j share their cosine, so each pair costs one term;
// the complex exponential is split into its real exponential and one
// sincos, which is most of this routine's time.
// cos(theta_j) - 1 = -2 sin^2(pi j / M) for every M the rule uses below
// |z| = 30 (M from 40 to 100) and j <= M / 2, computed once: the sines were a
// third of the rule's time. Built on first use (thread-safe static).
constexpr int kNodesMin = 40, kNodesMax = 100;
struct CircleNodes {
  int start[kNodesMax + 2] = {};
  double cm1[(kNodesMax / 2 + 1) * (kNodesMax - kNodesMin + 1)] = {};
  CircleNodes() {
    int at = 0;
    for (int m = kNodesMin; m <= kNodesMax; ++m) {
      start[m] = at;
      for (int j = 0; 2 * j <= m; ++j) {
        const double half = std::sin(kPi * j / m);
        cm1[at++] = -2 * half * half;  // without the cancelling of cos - 1
      }
    }
  }
};

cplx circle_trapezoid(cplx z, bool first_order) {
  static const CircleNodes nodes;
  const int m = std::min(std::max(static_cast<int>(std::ceil(2 * std::sqrt(std::norm(z)) + 40)), kNodesMin),
                         kNodesMax);
  const double *table = nodes.cm1 + nodes.start[m];
  const double x = z.real(), y = z.imag();
  auto node = [&](int j) {
    const double cm1 = table[j];
    const double w = first_order ? 1 + cm1 : 1.0;
    const double mag = w * std::exp(x * cm1);
    return cplx(mag * std::cos(y * cm1), mag * std::sin(y * cm1));
  };
  cplx pairs = 0;
  for (int j = 1; 2 * j < m; ++j) pairs += node(j);
  cplx sum = cplx(1, 0) + 2.0 * pairs;  // theta = 0: w = 1, exp(0) = 1
  if (m % 2 == 0) sum += node(m / 2);
  return sum / static_cast<double>(m);
}

// sum_k c_k z^-k with c_0 = 1, c_k = c_{k-1} (4 nu^2 - (2k - 1)^2) / (8 k),
// (-1)^k c_k if alternate, to its smallest term (|z| >= 30: error below
// exp(-2 |z|)).
cplx hankel_series(cplx z, double four_nu2, bool alternate) {
  const cplx inv = std::conj(z) / std::norm(z);  // |z| >= 30: no scaling needed
  cplx term = 1, sum = 1;
  double last = 1;
  for (int k = 1; k < 200; ++k) {
    const double odd = 2.0 * k - 1;
    term *= inv * ((four_nu2 - odd * odd) / (8.0 * k));
    if (alternate) term = -term;
    // Squared moduli: the same comparisons without a hypot per term.
    const double size = std::norm(term);
    if (size >= last) break;
    sum += term;
    last = size;
    if (size <= 1e-36 * std::norm(sum)) break;
  }
  return sum;
}

// The two halves of exp(-z) I0(z) for |z| >= 30, Im z >= 0, arg z < 3 pi / 2:
// exp(-z) I0(z) = p + i exp(-2 z) q.
void i0_hankel_parts(cplx z, cplx *p, cplx *q) {
  // hankel_series(z, 0, true) and (z, 0, false) in one loop: their terms
  // differ only in sign, (-1)^k, so they share each product and the size
  // that ends both; each sum stops on its own relative test.
  const cplx inv = std::conj(z) / std::norm(z);
  cplx term = 1, alt_sum = 1, sum = 1;
  bool alt_open = true, open = true;
  double last = 1;
  for (int k = 1; k < 200 && (alt_open || open); ++k) {
    const double odd = 2.0 * k - 1;
    term *= inv * ((-odd * odd) / (8.0 * k));
    const double size = std::norm(term);
    if (size >= last) break;
    last = size;
    if (alt_open) {
      alt_sum += k % 2 ? -term : term;
      alt_open = size > 1e-36 * std::norm(alt_sum);
    }
    if (open) {
      sum += term;
      open = size > 1e-36 * std::norm(sum);
    }
  }
  const cplx root = std::sqrt(2 * kPi * z);
  *p = alt_sum / root;
  *q = sum / root;
}

cplx k1_series(cplx w) {
  // K1(w) = 1/w + log(w/2) I1(w) - (w/4) sum (psi(k+1) + psi(k+2)) q^k /
  // (k! (k+1)!), q = w^2 / 4; for |w| < 1 the terms fall fast and the 1/w
  // dominates.
  const cplx q = w * w / 4.0;
  cplx i1 = 0, rest = 0, qk = 1;
  double fact = 1;  // k! (k+1)!
  double hk = 0;    // harmonic number H_k
  for (int k = 0; k < 30; ++k) {
    if (k > 0) {
      qk *= q;
      fact *= static_cast<double>(k) * (k + 1);
      hk += 1.0 / k;
    }
    const cplx t = qk / fact;
    i1 += t;
    rest += (-2 * kEulerGamma + hk + hk + 1.0 / (k + 1)) * t;
    if (std::abs(t) < 1e-18) break;
  }
  i1 *= w / 2.0;
  const cplx k1 = 1.0 / w + std::log(w / 2.0) * i1 - w / 4.0 * rest;
  return std::exp(w) * k1;
}

// exp(w) K1(w) for Re w >= 0, 1 <= |w| < 30: the trapezoid rule in u on
// 2 exp(-i phi / 2) int_0^inf exp(-|w| u^2) (1 + x) / sqrt(2 + x) du,
// x = u^2 exp(-i phi), phi = arg w. The integrand is even and analytic
// within |Im u| < 1 of the real line, so the rule converges geometrically;
// the step resolves both the Gaussian and that strip.
cplx k1_rotated(cplx w) {
  const double aw = std::abs(w);
  const double phi = std::arg(w);
  const cplx rot = std::polar(1.0, -phi);
  const double h = std::min(0.5 / std::sqrt(aw), 2 * kPi / (aw + 40));
  const double umax = std::sqrt(46 / aw);
  auto f = [&](double u) {
    const cplx x = (u * u) * rot;
    return std::exp(-aw * u * u) * (1.0 + x) / std::sqrt(2.0 + x);
  };
  cplx sum = 0.5 * f(0);
  for (int j = 1; j * h <= umax; ++j) sum += f(j * h);
  return 2.0 * std::polar(1.0, -phi / 2) * h * sum;
}

}  // namespace

cplx scaled_bessel_i0(cplx z) {
  if (std::norm(z) < kHankelFrom * kHankelFrom) return circle_trapezoid(z, false);
  if (z.imag() < 0) return std::conj(scaled_bessel_i0(std::conj(z)));
  cplx p, q;
  i0_hankel_parts(z, &p, &q);
  if (z.imag() == 0) return p;  // the real axis: the exp(-2z) half is below the digits
  return p + kI * std::exp(-2.0 * z) * q;
}

cplx scaled_bessel_i1(cplx z) {
  if (std::norm(z) < kHankelFrom * kHankelFrom) return circle_trapezoid(z, true);
  if (z.imag() < 0) return std::conj(scaled_bessel_i1(std::conj(z)));
  const cplx root = std::sqrt(2 * kPi * z);
  const cplx p = hankel_series(z, 4, true) / root;
  if (z.imag() == 0) return p;
  return p - kI * std::exp(-2.0 * z) * hankel_series(z, 4, false) / root;
}

cplx scaled_bessel_k1(cplx w) {
  const double aw = std::abs(w);
  if (aw >= kHankelFrom) return std::sqrt(kPi / (2.0 * w)) * hankel_series(w, 4, false);
  if (aw < 1) return k1_series(w);
  if (w.real() >= 0) return k1_rotated(w);
  // exp(w) K1(w) = -exp(2w) exp(-w) K1(-w) - i pi exp(w) I1(-w), from
  // K1(w) = -K1(-w) - i pi I1(-w) for w = -w e^{i pi}, Im w > 0; the
  // conjugate below the axis.
  if (w.imag() < 0) return std::conj(scaled_bessel_k1(std::conj(w)));
  return -std::exp(2.0 * w) * k1_rotated(-w) - kI * kPi * scaled_bessel_i1(-w);
}

namespace {

// Gauss-Kronrod (7, 15) on [-1, 1]: Kronrod nodes (the Gauss ones at odd
// positions), Kronrod weights, Gauss weights.
constexpr double kXgk[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                            0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                            0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                            0.207784955007898467600689403773245, 0.0};
constexpr double kWgk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                            0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                            0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                            0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kWg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                           0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

// One tail, set up at its line Re z = s.
struct Inversion {
  long n;
  bool resultant;  // R (true) or V (false)
  double r;        // R's r = n rbar
  double omega;    // n - v or n - r: the exponent of exp(z omega) after scaling
  double s;
  double log_i0s;  // log(exp(-s) I0(s))
  cplx k1s;        // exp(rs) K1(rs)

  // Everything but I0^n and the exponential, relative to its value at s.
  cplx factor(cplx z) const {
    return resultant ? scaled_bessel_k1(r * z) / k1s : s / z;
  }

  // The integrand on the line, divided by its value at z = s.
  cplx on_line(double t) const {
    const cplx z(s, t);
    const cplx lg = static_cast<double>(n) * (std::log(scaled_bessel_i0(z)) - log_i0s) +
                    cplx(0, t) * omega;
    return std::exp(lg) * factor(z);
  }

  // Term k of the Hankel-expanded integrand at |z| >= 30 (same scaling).
  cplx term(int k, cplx z, double log_binom) const {
    cplx p, q;
    i0_hankel_parts(z, &p, &q);
    const double nk = static_cast<double>(n - k);
    cplx lg = log_binom + nk * (std::log(p) - log_i0s) + (z - s) * omega - 2.0 * k * z;
    if (k > 0) lg += static_cast<double>(k) * (std::log(kI * q) - log_i0s);
    return std::exp(lg) * factor(z);
  }
};

struct Panel {
  cplx value;
  double error;
  double peak;
};

Panel gauss_kronrod(const Inversion &in, double a, double b) {
  const double mid = (a + b) / 2, half = (b - a) / 2;
  cplx k = kWgk[7] * in.on_line(mid), g = kWg[3] * in.on_line(mid);
  double peak = std::abs(k) / kWgk[7];
  for (int j = 0; j < 7; ++j) {
    const cplx f1 = in.on_line(mid - half * kXgk[j]);
    const cplx f2 = in.on_line(mid + half * kXgk[j]);
    k += kWgk[j] * (f1 + f2);
    if (j % 2 == 1) g += kWg[j / 2] * (f1 + f2);
    peak = std::max({peak, std::abs(f1), std::abs(f2)});
  }
  return {k * half, std::abs((k - g) * half), peak};
}

Panel adaptive(const Inversion &in, double a, double b, double tol, int depth) {
  const Panel whole = gauss_kronrod(in, a, b);
  // A NaN error ends the split too (and shows in the result).
  if (!(whole.error > tol) || depth >= 16) return whole;
  const double mid = (a + b) / 2;
  const Panel left = adaptive(in, a, mid, tol / 2, depth + 1);
  const Panel right = adaptive(in, mid, b, tol / 2, depth + 1);
  return {left.value + right.value, left.error + right.error, std::max(left.peak, right.peak)};
}

// int_0^inf f(y) dy by the exp-sinh rule, y = scale exp(pi/2 sinh tau).
template <class F>
cplx exp_sinh(F f, double scale) {
  constexpr double kStep = 1.0 / 16;
  constexpr int kHalf = 72;  // tau in [-4.5, 4.5]
  cplx sum = 0;
  for (int j = -kHalf; j <= kHalf; ++j) {
    const double tau = j * kStep;
    const double y = scale * std::exp(kPi / 2 * std::sinh(tau));
    const double dy = y * kPi / 2 * std::cosh(tau);
    if (!(y < std::numeric_limits<double>::max())) break;
    const cplx v = f(y);
    if (std::isfinite(v.real()) && std::isfinite(v.imag())) sum += v * dy;
  }
  return sum * kStep;
}

// int_T^inf of the integrand over t, as the sum of the Hankel terms along
// their horizontal rays from s + iT.
cplx ray_tail(const Inversion &in, double t0, double width) {
  const cplx z0(in.s, t0);
  cplx total = 0;
  for (long k = 0; k <= in.n; ++k) {
    const double log_binom = std::lgamma(in.n + 1.0) - std::lgamma(k + 1.0) -
                             std::lgamma(static_cast<double>(in.n - k) + 1);
    const int kk = static_cast<int>(k);
    const double om = in.omega - 2.0 * k;
    const double reach = 1 / (std::abs(om) + 1 / t0);
    if (std::abs(in.term(kk, z0, log_binom)) * (reach + t0) < 1e-19 * width) continue;
    const cplx dir = om > 0 ? cplx(-1, 0) : om < 0 ? cplx(1, 0) : kI;
    total += dir * exp_sinh([&](double y) { return in.term(kk, z0 + dir * y, log_binom); }, reach);
  }
  return total / kI;  // dz = i dt
}

// A'(s) = 1 - A / s - A^2, A = I1 / I0: the peak's width on the line is
// 1 / sqrt(n A'(s)). Past s = 1000 the difference cancels (A' is about
// 1 / (2 s^2) while A is known to 1e-12), and its asymptotic series, here
// good to 1e-11, takes over; below, A' exceeds 5e-7.
double ratio_slope(double s) {
  if (s > 1000) {
    const double u = 1 / s;
    return u * u * (0.5 + u * (0.25 + u * (0.375 + u * 25.0 / 32)));
  }
  const double A = ratio_gcf(s, 1, 1e-12);
  return std::max(1 - A / s - A * A, 1e-300);
}

// A^-1(a) for the circle, roughly: the line's place need not be exact.
double saddle(double a, double one_minus_a) {
  double s = a * (2 - a * a) / (one_minus_a * (1 + a));
  if (one_minus_a < 1e-8) return s;
  for (int it = 0; it < 6; ++it) {
    const double next = s - (ratio_gcf(s, 1, 1e-12) - a) / ratio_slope(s);
    s = next > 0 ? next : s / 2;
  }
  return s;
}

double invert(long n, bool resultant, double mean, double one_minus_mean) {
  const double nd = static_cast<double>(n);
  Inversion in{};
  in.n = n;
  in.resultant = resultant;
  in.r = nd * mean;
  in.omega = nd * one_minus_mean;
  in.s = std::max(mean > 0 ? saddle(mean, one_minus_mean) : 0.0, 1 / std::sqrt(nd));
  const double i0s = scaled_bessel_i0(in.s).real();
  in.log_i0s = std::log(i0s);
  double log_prefix = nd * in.log_i0s + in.s * in.omega;
  if (resultant) {
    in.k1s = scaled_bessel_k1(cplx(in.r * in.s, 0));
    log_prefix += std::log(2 * in.r * in.k1s.real());
  } else {
    log_prefix -= std::log(in.s);
  }
  if (log_prefix < -800) return 0;  // exp(L) times an O(1) integral underflows

  const double width = 1 / std::sqrt(nd * ratio_slope(in.s));
  const double t_rays = std::max(kHankelFrom, 8 * width);
  const double step = width / 2;
  // The integrand carries a rounding noise of about n ulps (n log I0), which
  // no panel can beat.
  const double tol = (1e-14 + 2e-16 * nd) * width;
  cplx total = 0;
  double a = 0;
  int quiet = 0;
  bool tail = false;
  while (true) {
    const double b = std::min(a + step, t_rays);
    const Panel p = adaptive(in, a, b, tol, 0);
    total += p.value;
    quiet = p.peak < 1e-19 ? quiet + 1 : 0;
    a = b;
    if (quiet >= 2 && a > 4 * width) break;
    if (a >= t_rays) {
      tail = true;
      break;
    }
  }
  if (tail) total += ray_tail(in, t_rays, width);
  const double p = std::exp(log_prefix) * total.real() / kPi;
  return std::min(std::max(p, 0.0), 1.0);
}

}  // namespace

double uniform_projection_upper(long n, double c0) {
  if (std::isnan(c0)) return c0;
  if (c0 >= 1) return 0;
  if (c0 <= -1) return 1;
  if (c0 == 0) return 0.5;  // V is symmetric and continuous
  if (c0 < 0) return 1 - uniform_projection_upper(n, -c0);
  // 1 - c0 is exact for c0 >= 1/2 and keeps the tail's digits.
  if (n == 1) return 2 * std::asin(std::sqrt((1 - c0) / 2)) / kPi;
  return invert(n, false, c0, 1 - c0);
}

double uniform_resultant_upper(long n, double rbar) {
  if (std::isnan(rbar)) return rbar;
  if (n == 1 || rbar <= 0) return 1;  // one angle: R is 1 whatever the rounding
  if (rbar >= 1) return 0;
  // Two angles: R = 2 |cos(d / 2)| with d uniform, P(R >= r) = (2 / pi)
  // acos(r / 2), written so as to keep its digits as rbar nears 1.
  if (n == 2) return 4 * std::asin(std::sqrt((1 - rbar) / 2)) / kPi;
  // Below this P(R < r) is under 1e-15 (it is O(r^2 log(1 / r))).
  if (static_cast<double>(n) * rbar < 1e-8) return 1;
  return invert(n, true, rbar, 1 - rbar);
}

}  // namespace vanomir
