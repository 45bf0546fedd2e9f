// The von Mises distribution function, to full double precision in both
// tails and on the log scale.
//
// Method. Measure angles s in [0, pi] from the mode mu. An arc of the circle
// is cut at mu and at the anti-mode into at most three pieces [s1, s2] of one
// half-turn each; its probability is the sum of theirs (positive terms, so no
// cancellation, whichever tail is asked for). With the density
// f(s) = exp(-kappa (1 - cos s)) / (2 Q), Q = pi I0(kappa) e^-kappa, a piece
// is written as the density at its inner end times a Mills-type integral,
//
//   P[s1, s2] = exp(-x1) / (2 Q) * M,   x1 = 2 kappa sin^2(s1 / 2),
//   M = int_{s1}^{s2} exp(-kappa (cos s1 - cos s)) ds,
//
// whose integrand is at most 1. So nothing overflows or underflows before
// the last product, and the log of a piece is -x1 + log(M / 2Q) far beyond
// the range of doubles. x1 is formed in double-double arithmetic from the
// arc's end (itself exact in double-double): in the far tails it is large,
// and its rounding would be the error of the result.
//
// M is computed in the chord zeta = 2 sin(s / 2): kappa (cos s1 - cos s) =
// kappa (zeta^2 - zeta1^2) / 2, so with zeta = zeta1 + eta the exponent is
// exactly kappa eta (zeta1 + eta / 2), a quadratic with no cancellation, and
// ds = d zeta / cos(s / 2). The integrand is analytic except where
// cos(s / 2) = 0, at s = pi. Let D = kappa (zeta2^2 - zeta1^2) / 2 be the
// exponent's rise over the piece.
//  - D > 2 Phi (Phi = 40): the integrand falls below e^-Phi long before s2;
//    the range is cut there (the rest is below e^-Phi relative: the
//    integrand is log-concave in eta there), and one Gauss-Legendre rule
//    covers [0, eta_Phi].
//  - D <= 2 Phi, where one end of the chord is at least the piece's length
//    away (in the squared chord) from its singular end, and the integrand
//    no steeper than in the cut-off case: one rule over the whole piece, in
//    zeta from s1, or in the chord xi = 2 cos(s / 2) to the anti-mode from
//    s2, where the exponent is D - kappa rho (xi2 + rho / 2), rho = xi - xi2.
//  - otherwise the piece is split where the exponent reaches D / 2, the
//    first half in zeta from s1, the second in xi from s2. Each half stays at
//    least its own length away from the singular end of its chord, so the
//    Gauss rule converges geometrically on both, for every kappa and every
//    piece.
// cos^2(s / 2) is formed from the other chord, xi1^2 - 2 eta (zeta1 + eta/2),
// without cancellation near the anti-mode. The half-turn integral Q comes
// from the same rule, so that P[0, pi] is exactly 1/2. A piece so short that
// the exponent rises by less than 1e-17 on it is the density times its
// length. A concentration of 1e-18 or less makes the density constant to the
// last bit, and the arcs are taken as uniform; kappa = Inf is the point mass
// at mu.
//
// Small concentrations: the Fourier series. For kappa <= 3 the quadrature
// is replaced, on every piece that ends at the anti-mode (the one piece of
// each tail from the default start) and on pieces whose far end holds at
// most half the tail of their near end, by the classical series of the
// distribution function. With phi = pi - s the distance from the anti-mode,
// e^{-kappa cos phi} = I0 + 2 sum_j (-1)^j I_j cos(j phi) gives the tail
// from the anti-mode out to phi,
//
//   T(phi) = phi / 2 pi + (1 / pi) sum_{j >= 1} (-1)^j r_j sin(j phi) / j,
//   r_j = I_j(kappa) / I_0(kappa),
//
// with the ratios I_j / I_{j-1} = kappa / (2 j + kappa I_{j+1} / I_j) by the
// backward recurrence from j = 36 (it converges there to the last bit for
// kappa <= 3) and the series cut where what is left is below 1e-17 of the
// tail relative (|sin(j phi) / j| <= phi, and T >= phi f(pi)). As
// sin(j phi) = sin(phi) U_{j-1}(cos phi) and cos phi = 1 + lambda / 2,
// lambda = -4 sin^2(phi / 2) = -xi^2 (xi the chord to the anti-mode), the
// sum is sin(phi) P(lambda), P a polynomial whose coefficients come once per
// kappa from Clenshaw's recurrence y_j = b_j + (2 + lambda) y_{j+1} - y_{j+2}
// run on polynomials in lambda (P = y_1, b_j = (-1)^j r_j / j). Then
//
//   T = sin(phi) A(lambda) / pi + (phi - sin phi) / 2 pi,  A = 1/2 + P,
//
// with A(0) = pi f(pi) = e^-kappa / (2 I0), taken from the half-turn
// integral, and phi - sin phi by its Taylor series below phi = 1: every
// term that does not vanish with phi is then exact to rounding, so the
// tail keeps its relative accuracy however short the arc. Away from the
// anti-mode the series cancels against phi / 2 pi (the density there is
// e^-2kappa of the mean), by a factor that grows like e^{2 kappa}: the sum
// of the terms' sizes over T is at most 0.6 at kappa = 1, 11 at 2 and 120
// at 3 (by mpmath), so 3 is where the series stops; against mpmath at 1200
// tails from 1e-5 to pi the worst relative error is 6e-15 at kappa = 2.2,
// 2.2e-14 at 3 (the series takes at most 24 terms there). A piece [s1, s2]
// is T(s1) - T(s2) when T(s2) <= T(s1) / 2, so at most one bit cancels.
// From a start within 1e-10 of the anti-mode (the default one) each tail
// is T at the distance of q from the anti-mode, less or plus T at the
// start's; vm_cdf_batch evaluates those T four at a time in vector lanes
// (simd_vm_cdf_avx2.cpp), and vm_cdf takes the same route one at a time,
// so a value does not depend on how it was asked for.
//
// Switches (each tested on both sides): kappa 1e-18 (uniform) and 40 (the
// half-turn cut off); for a piece, D = 2 Phi (cut-off), the one-rule
// conditions above, the rule size (16 or 24 points, by the integrand's
// steepness), the chord formula for D (zeta or xi), x1 = 16 (the sine
// in double-double, below), kappa = 3 (the series) and, for a piece, T(s2)
// = T(s1) / 2 (the series' difference) and phi = 1 (phi - sin phi); for the
// default start's route (vm_cdf_start), q within 1e-5 of either end of the
// turn or of the mode.
//
// Accuracy: each rule is within rounding of a 40-point rule wherever it is
// used (checked over kappa from 1e-17 to 1e300, arcs over the whole turn from
// four starts); against mpmath (data-raw/pvm_ref.py, in the tests) the
// worst relative error of the smaller tail is 7e-15 (kappa = 1000, a tail
// of 3e-299), of a log 7e-15. Everything is plain arithmetic and the C
// library's sin, cos and exp, or, on CPUs with AVX2, the same with libmvec's
// vector exp for the rule's sums (simd_vm_cdf_avx2.cpp).
#include "dist_vm_cdf.h"

#include <cmath>
#include <limits>

#include "num_compensated_sum.h"
#include "num_constants.h"
#include "num_gauss_legendre.h"
#include "dist_vm_cdf_lanes.h"

namespace vanomir {

namespace {

struct DD {
  double hi, lo;
};

inline DD two_sum(double a, double b) {
  DD r;
  vanomir::two_sum(a, b, r.hi, r.lo);
  return r;
}

inline DD quick_two_sum(double a, double b) {
  const double s = a + b;
  return DD{s, b - (s - a)};
}

inline DD add(DD x, DD y) {
  const DD s = two_sum(x.hi, y.hi);
  return quick_two_sum(s.hi, s.lo + x.lo + y.lo);
}

inline DD neg(DD x) { return DD{-x.hi, -x.lo}; }
inline DD sub(DD x, DD y) { return add(x, neg(y)); }

inline DD mul(DD x, double k) {
  const double p = x.hi * k;
  if (!std::isfinite(p)) return DD{p, 0.0};
  return quick_two_sum(p, std::fma(x.hi, k, -p) + x.lo * k);
}

inline bool less(DD a, DD b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
inline double value(DD x) { return x.hi + x.lo; }

constexpr DD kPi{vanomir::kPiHi, vanomir::kPiLo};
constexpr DD kTwoPi{vanomir::kTwoPiHi, vanomir::kTwoPiLo};
constexpr DD kZero{0.0, 0.0};
// The double 2 * pi: R's 2 * pi, and the modulus of angles beyond 2^40.
constexpr double kTurn = vanomir::kTwoPiHi;
using vanomir::kLog2Pi;

constexpr double kPhi = 40.0;
constexpr double kUniformKappa = 1e-18;

}  // namespace

double chord_sum_portable(const double *x, const double *w, int n, double chord,
                          double other, double len, double sign, double shift,
                          double kappa) {
  // Four partial sums, as the vector form adds them.
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i) {
    const double eta = len * x[i];
    const double g = eta * (chord + 0.5 * eta);
    acc[i % 4] += w[i] * std::exp(sign * kappa * g - shift) / std::sqrt(other * other - 2.0 * g);
  }
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

VmChordSum chord_sum_best() {
#if defined(VANOMIR_HAVE_LIBMVEC) && defined(VANOMIR_SIMD_X86)
  if (vanomir::cpu_features().avx2) return chord_sum_avx2;
#endif
  return chord_sum_portable;
}

void series_tails_portable(const double *phi, int n, const VmCdfKappa &k, double *out) {
  const int terms = k.series_terms;
  for (int i = 0; i < n; ++i) {
    const double p = phi[i];
    const double h = 0.5 * p;
    const double sh = std::sin(h), ch = std::cos(h);
    const double sin_phi = 2.0 * sh * ch;
    const double lambda = -4.0 * (sh * sh);
    double a = k.series[terms - 1];
    for (int d = terms - 2; d >= 0; --d) a = a * lambda + k.series[d];
    out[i] = sin_phi * a / kPi.hi + vm_series_rest(p, sin_phi) / kTwoPi.hi;
  }
}

VmSeriesTails series_tails_best() {
#if defined(VANOMIR_HAVE_LIBMVEC) && defined(VANOMIR_SIMD_X86)
  if (vanomir::cpu_features().avx2) return series_tails_avx2;
#endif
  return series_tails_portable;
}

namespace {

// c * int_0^{len} exp(sign kappa g - shift) * 2 / sqrt(other^2 - 2 g) d eta,
// g = eta (chord + eta / 2): a piece's Mills integral (or a part of it),
// scaled by c = max(kappa, 1), by the N-point Gauss-Legendre rule.
template <int N>
double chord_integral(const double (&x)[N], const double (&w)[N], double chord,
                      double other, double len, double sign, double shift,
                      double kappa, double c, VmChordSum sum) {
  return 2.0 * (c * len) * sum(x, w, N, chord, other, len, sign, shift, kappa);
}

// The rule by the steepness of the integrand at its heavy end (the rise of
// the exponent over the range where it falls from its start, its slope at
// the end where it grows towards it): 16 points up to 12, 24 points beyond.
// Both are within rounding of a 40-point rule wherever they are used
// (checked on a grid of kappa from 1e-17 to 1e300 and of arcs over the whole
// turn from four starts); 20 points where the rise is 40 miss by 1e-13.
double chord_rule(double chord, double other, double len, double sign, double shift,
                  double kappa, double c, VmChordSum sum) {
  const double steep = sign < 0 ? kappa * len * (chord + 0.5 * len)
                                : kappa * len * (chord + len);
  if (steep <= 12.0)
    return chord_integral(kGaussLegendre16X, kGaussLegendre16W, chord, other, len, sign,
                          shift, kappa, c, sum);
  return chord_integral(kGaussLegendre24X, kGaussLegendre24W, chord, other, len, sign,
                        shift, kappa, c, sum);
}

// Where the exponent kappa eta (chord + eta / 2) reaches kappa e.
inline double chord_reach(double chord, double e) {
  return 2.0 * e / (chord + std::sqrt(chord * chord + 2.0 * e));
}

// sin(s / 2) and cos(s / 2) of an angle in double-double, each to its own
// relative accuracy (cos(s / 2) is small near the anti-mode).
// The sine also in double-double (sin + sin_lo), for the exponent.
struct HalfAngle {
  double sin, cos, sin_lo;
};

inline HalfAngle half_angle(DD s) {
  const double h = 0.5 * s.hi, l = 0.5 * s.lo;
  const double sh = std::sin(h), ch = std::cos(h);
  const DD sd = quick_two_sum(sh, ch * l);
  return HalfAngle{sd.hi, ch - sh * l, sd.lo};
}

// c times the Mills integral M of the piece [s1, s2], 0 <= s1 < s2 <= pi,
// given the half angles of its ends.
double mills_scaled(DD s1, DD s2, HalfAngle h1, HalfAngle h2, double kappa,
                    VmChordSum sum) {
  const double c = kappa > 1.0 ? kappa : 1.0;
  const double len = value(sub(s2, s1));
  // Chords to the mode and to the anti-mode at both ends.
  const double z1 = 2.0 * h1.sin, x1 = 2.0 * h1.cos;
  const double z2 = 2.0 * h2.sin, x2 = 2.0 * h2.cos;
  // (zeta2^2 - zeta1^2) / 4 = (xi1^2 - xi2^2) / 4, from zeta2 - zeta1 =
  // 4 sin(d) cos(s1/2 + d) or xi1 - xi2 = 4 sin(d) sin(s1/2 + d), d = len / 4:
  // the first while s1 + s2 <= pi, where the cosine stays above cos(pi/4).
  // Directly where one chord is at least twice the other (no cancellation).
  double e_half;
  if (z2 >= 2.0 * z1) {
    e_half = 0.25 * (z2 - z1) * (z2 + z1);
  } else if (x1 >= 2.0 * x2) {
    e_half = 0.25 * (x1 - x2) * (x1 + x2);
  } else {
    const double sd = std::sin(0.25 * len), cd = std::cos(0.25 * len);
    e_half = value(add(s1, s2)) <= kPi.hi
                 ? sd * (h1.cos * cd - h1.sin * sd) * (z1 + z2)
                 : sd * (h1.sin * cd + h1.cos * sd) * (x1 + x2);
  }
  // kappa times 2 e_half, not 2 kappa times e_half: 2 kappa overflows for
  // kappa above half the largest double, where short pieces are common.
  const double rise = kappa * (2.0 * e_half);
  // The integrand is 1 to the last bit: M is the length.
  if (rise < 1e-17) return c * len;
  if (rise > 2.0 * kPhi)
    return chord_rule(z1, x1, chord_reach(z1, kPhi / kappa), -1.0, 0.0, kappa, c, sum);
  // One rule over the whole piece where the singular end of the chord is at
  // least the piece's length away (in the squared chord) and the integrand
  // no steeper than in the cut-off case, else the halves.
  const double e = 2.0 * e_half;
  if (rise <= kPhi && x2 * x2 >= 2.0 * e)
    return chord_rule(z1, x1, chord_reach(z1, e), -1.0, 0.0, kappa, c, sum);
  if (z1 * z1 >= 2.0 * e) {
    const double r = chord_reach(x2, e);
    if (kappa * r * (x2 + r) <= kPhi) return chord_rule(x2, z2, r, 1.0, rise, kappa, c, sum);
  }
  return chord_rule(z1, x1, chord_reach(z1, e_half), -1.0, 0.0, kappa, c, sum) +
         chord_rule(x2, z2, chord_reach(x2, e_half), 1.0, rise, kappa, c, sum);
}

inline DD mul_dd(DD a, DD b) {
  const double p = a.hi * b.hi;
  return quick_two_sum(p, std::fma(a.hi, b.hi, -p) + (a.hi * b.lo + a.lo * b.hi));
}

// sin(y) for a double-double y in [0, pi/4], to about 2e-17 relative:
// y (1 - c), c = y^2/3! - y^4/5! + ... (to y^20, the rest below 1e-22) in
// double, whose rounding is 1e-17 of 1 - c <= 0.11 at most.
DD sin_small(DD y) {
  const double z = y.hi * y.hi;
  double c = 1.0 / 51090942171709440000.0;
  c = 1.0 / 121645100408832000.0 - z * c;
  c = 1.0 / 355687428096000.0 - z * c;
  c = 1.0 / 1307674368000.0 - z * c;
  c = 1.0 / 6227020800.0 - z * c;
  c = 1.0 / 39916800.0 - z * c;
  c = 1.0 / 362880.0 - z * c;
  c = 1.0 / 5040.0 - z * c;
  c = 1.0 / 120.0 - z * c;
  c = 1.0 / 6.0 - z * c;
  c *= z;
  return mul_dd(y, two_sum(1.0, -c));
}

// 2 kappa sin^2(s / 2) in double-double. Its rounding is the error of the
// result on the probability scale, relative, and about |x| ulps with the
// C library's sine; beyond x = 16 (probabilities below 1e-7) the sine comes
// from sin_small (of s / 2, or of pi/2 - s/2 for the cosine, squared and
// taken from 1), so that even at x = 700 the error stays near an ulp.
DD exponent_at(DD s, HalfAngle h, double kappa) {
  const DD half_chord{h.sin, h.sin_lo};
  const double p = half_chord.hi * half_chord.hi;
  DD sq;
  if (kappa * p > 8.0) {
    const DD half{0.5 * s.hi, 0.5 * s.lo};
    if (half.hi <= 0.78539816339744830962) {
      const DD sn = sin_small(half);
      sq = mul_dd(sn, sn);
    } else {
      const DD cs = sin_small(sub(DD{0.5 * kPi.hi, 0.5 * kPi.lo}, half));
      sq = sub(DD{1.0, 0.0}, mul_dd(cs, cs));
    }
  } else {
    sq = quick_two_sum(p, std::fma(half_chord.hi, half_chord.hi, -p) +
                              2.0 * half_chord.hi * half_chord.lo);
  }
  const DD x = mul(sq, kappa);
  return DD{2.0 * x.hi, 2.0 * x.lo};
}

// The Fourier series' tail from the anti-mode out to the distance s1 from
// the mode, given s1's half angles (see the top of the file).
double series_tail(DD s1, HalfAngle h, const VmCdfKappa &k) {
  const double phi = value(sub(kPi, s1));
  // Within 1e-5 of the anti-mode (the default start lies an ulp or so from
  // it): the series to phi^3, sin(phi) = phi (1 - phi^2 / 6) and lambda =
  // -phi^2, the rest below 1e-20 relative.
  if (phi < 1e-5) {
    const double z = phi * phi;
    const double a = k.series[0] - (k.series_terms > 1 ? k.series[1] : 0.0) * z;
    return phi * (a * (1.0 - z / 6.0) / kPi.hi + z / (12.0 * kPi.hi));
  }
  const double sin_phi = 2.0 * h.sin * h.cos;
  const double xi = 2.0 * h.cos;
  const double lambda = -(xi * xi);
  double a = k.series[k.series_terms - 1];
  for (int d = k.series_terms - 2; d >= 0; --d) a = a * lambda + k.series[d];
  const double rest = vm_series_rest(phi, sin_phi);
  return sin_phi * a / kPi.hi + rest / kTwoPi.hi;
}

// The series' route for q from a start within 1e-10 of the anti-mode: the
// distance phi of q from the anti-mode on the side of the smaller tail
// (upper: the tail is the arc from q on to the end of the turn), when the
// arc's length q - from lies in [1e-5, 2 pi - 1e-5] and phi in [1e-5,
// pi - 1e-5]; false for every other q (NaN included), which takes the
// general route.
inline bool start_phi(double q, double from, const VmCdfStart &st, double &phi,
                      bool &upper) {
  const DD d = two_sum(q, -from);
  if (!(d.hi >= 1e-5 && d.hi <= kTurn - 1e-5)) return false;
  // Lower tail: from the start (delta past the anti-mode) out to q.
  const double lower_phi = d.hi + (d.lo + st.delta);
  if (lower_phi <= kPi.hi) {
    phi = lower_phi;
    upper = false;
  } else {
    // Sterbenz: d.hi is at least pi here, so 2 pi - d.hi is exact.
    phi = (kTwoPi.hi - d.hi) + (kTwoPi.lo - d.lo - st.delta);
    upper = true;
  }
  return phi >= 1e-5 && phi <= kPi.hi - 1e-5;
}

// The result from the tail T(phi) of start_phi's side.
inline double start_finish(double t, bool upper, const VmCdfStart &st, bool lower_tail,
                           bool log_p) {
  // Lower: T(phi) - T(delta); upper: from q to the end of the turn, delta
  // past the anti-mode on the far side, T(phi) + T(delta).
  const double m = upper ? t + st.t_delta : t - st.t_delta;
  if (upper != lower_tail) return log_p ? std::log(m) : m;
  return log_p ? std::log1p(-m) : 1.0 - m;
}

struct Mass {
  double p;     // probability
  double logp;  // its log, accurate where p underflows
};

const double kNegInf = -std::numeric_limits<double>::infinity();

// The log is formed only when `logs` is set.
Mass piece(DD s1, DD s2, const VmCdfKappa &k, bool logs) {
  if (!less(s1, s2)) return Mass{0.0, kNegInf};
  if (k.kind == 1) {
    const double len = value(sub(s2, s1));
    return Mass{len / kTwoPi.hi * (1.0 - kTwoPi.lo / kTwoPi.hi),
                std::log(len) - kLog2Pi};
  }
  if (k.kind == 2) {
    return (s1.hi == 0.0 && s1.lo == 0.0) ? Mass{0.5, -M_LN2} : Mass{0.0, kNegInf};
  }
  // A piece so short that the density is constant on it to the last bit
  // (the exponent rises by at most kappa len min(1, s2, pi - s1)): the
  // density at an end times the length. At the anti-mode the exponent is
  // exactly 2 kappa; this is the sliver that the default start, 1.2e-16
  // past the anti-mode, leaves there.
  const double len = value(sub(s2, s1));
  const double c = k.kappa > 1.0 ? k.kappa : 1.0;
  if (k.kappa * len * std::fmin(1.0, std::fmin(value(s2), value(sub(kPi, s1)))) < 1e-17) {
    const bool at_anti = s2.hi == kPi.hi && s2.lo == kPi.lo;
    const DD x = at_anti ? DD{2.0 * k.kappa, 0.0} : exponent_at(s1, half_angle(s1), k.kappa);
    if (!std::isfinite(x.hi)) return Mass{0.0, kNegInf};
    const double ratio = c * len / (2.0 * k.half_turn);
    return Mass{std::exp(-x.hi) * (1.0 - x.lo) * ratio,
                logs ? -x.hi + (std::log(ratio) - x.lo) : 0.0};
  }
  const HalfAngle h1 = half_angle(s1);
  const bool to_anti = s2.hi == kPi.hi && s2.lo == kPi.lo;
  // The half-turn is 1/2 exactly, as the quadrature's own ratio gives it.
  if (to_anti && s1.hi == 0.0 && s1.lo == 0.0) return Mass{0.5, -M_LN2};
  if (k.series_terms > 0) {
    const double t1 = series_tail(s1, h1, k);
    // Near the anti-mode series_tail does not look at the half angles.
    const double t2 = to_anti ? 0.0
                      : series_tail(s2, less(DD{kPi.hi - 1e-5, 0.0}, s2) ? h1 : half_angle(s2), k);
    if (t2 <= 0.5 * t1) {
      const double p = t1 - t2;
      return Mass{p, logs ? std::log(p) : 0.0};
    }
  }
  const double ratio =
      mills_scaled(s1, s2, h1, half_angle(s2), k.kappa, k.chord_sum) / (2.0 * k.half_turn);
  const DD x = exponent_at(s1, h1, k.kappa);
  if (!std::isfinite(x.hi)) return Mass{0.0, kNegInf};
  return Mass{std::exp(-x.hi) * (1.0 - x.lo) * ratio,
              logs ? -x.hi + (std::log(ratio) - x.lo) : 0.0};
}

// Sum of masses: probabilities added, logs by log-sum-exp.
Mass combine(Mass a, Mass b, bool logs) {
  if (!logs) return Mass{a.p + b.p, 0.0};
  const double hi = a.logp > b.logp ? a.logp : b.logp;
  const double lo = a.logp > b.logp ? b.logp : a.logp;
  if (hi == kNegInf) return Mass{a.p + b.p, kNegInf};
  return Mass{a.p + b.p, hi + std::log1p(std::exp(lo - hi))};
}

// x reduced by whole turns into [-pi, pi), exactly to the double-double.
// Beyond 2^40 an angle's last bit is more than 1e-4 of a turn, and the
// reduction by the double 2 pi (exact, by fmod) serves as well as any.
DD reduce_turns(DD x) {
  if (std::fabs(x.hi) > 0x1p40) x = two_sum(std::fmod(x.hi, kTurn), x.lo);
  // Each step takes off the turns the quotient resolves.
  for (int step = 0; step < 40 && std::fabs(x.hi) > kPi.hi; ++step) {
    const double m = std::nearbyint(x.hi / kTurn);
    x = sub(x, quick_two_sum(m * kTwoPi.hi, std::fma(m, kTwoPi.hi, -m * kTwoPi.hi) +
                                                m * kTwoPi.lo));
  }
  // At most one turn off after the steps above; never a loop.
  if (less(x, neg(kPi))) x = add(x, kTwoPi);
  if (!less(x, kPi)) x = sub(x, kTwoPi);
  return x;
}

// Probability of the arc [lo, hi] of angles from the mode, lo in [-pi, pi),
// lo <= hi <= lo + 2 pi: the arc cut at the multiples of pi.
Mass arc_mass(DD lo, DD hi, const VmCdfKappa &k, bool logs) {
  static constexpr DD kBreaks[5] = {{-kPi.hi, -kPi.lo}, {0.0, 0.0}, kPi, kTwoPi,
                                     {9.42477796076938, 3.6739403974420594e-16}};
  Mass total{0.0, kNegInf};
  // Only the half-turns that the arc reaches.
  // Compared in double-double: a start just below pi has pi's double as its
  // high part, and comparing that alone skipped its piece up to pi.
  const int first = less(lo, kZero) ? -1 : less(lo, kPi) ? 0 : 1;
  for (int j = first; j <= 2; ++j) {
    const DD left = kBreaks[j + 1];
    const DD right = kBreaks[j + 2];
    if (less(hi, left) || (hi.hi == left.hi && hi.lo == left.lo)) break;
    const DD a = less(lo, left) ? left : lo;
    const DD b = less(hi, right) ? hi : right;
    if (!less(a, b)) continue;
    // Distances from the mode: decreasing in theta on [-pi, 0] and [pi, 2 pi].
    DD s1, s2;
    switch (j) {
      case -1: s1 = neg(b); s2 = neg(a); break;
      case 0: s1 = a; s2 = b; break;
      case 1: s1 = sub(kTwoPi, b); s2 = sub(kTwoPi, a); break;
      default: s1 = sub(a, kTwoPi); s2 = sub(b, kTwoPi); break;
    }
    // Rounding at the breakpoints must not leave [0, pi].
    if (less(s1, kZero)) s1 = kZero;
    if (less(kPi, s2)) s2 = kPi;
    total = combine(total, piece(s1, s2, k, logs), logs);
  }
  return total;
}

}  // namespace

VmCdfStart vm_cdf_start(double mu, double from, const VmCdfKappa &k) {
  VmCdfStart st{false, 0.0, 0.0};
  if (k.series_terms == 0 || !std::isfinite(mu) || !std::isfinite(from)) return st;
  DD a = two_sum(from, -mu);
  if (!std::isfinite(a.hi)) return st;
  a = reduce_turns(a);
  st.delta = less(a, kZero) ? value(add(a, kPi)) : value(sub(a, kPi));
  st.ok = std::fabs(st.delta) < 1e-10;
  // T(delta) = delta A(0) / pi to within delta^3 (below 1e-30 relative).
  st.t_delta = st.delta * k.series[0] / kPi.hi;
  return st;
}

void vm_cdf_batch(const double *q, Index n, double mu, double from, const VmCdfKappa &k,
                  bool lower_tail, bool log_p, double *out) {
  const VmCdfStart st = k.kind == 0 ? vm_cdf_start(mu, from, k) : VmCdfStart{false, 0, 0};
  if (!st.ok) {
    for (Index i = 0; i < n; ++i) out[i] = vm_cdf(q[i], mu, from, k, lower_tail, log_p);
    return;
  }
  // Chunks of angles: the distances of those that take the series' route
  // gathered for the lanes, the others through vm_cdf (which finds them off
  // the route too), then the tails scattered back.
  constexpr int kChunk = 64;
  double phi[kChunk], t[kChunk];
  int at[kChunk];
  bool up[kChunk];
  for (Index begin = 0; begin < n; begin += kChunk) {
    const Index end = begin + kChunk < n ? begin + kChunk : n;
    int m = 0;
    for (Index i = begin; i < end; ++i) {
      if (start_phi(q[i], from, st, phi[m], up[m])) {
        at[m++] = static_cast<int>(i - begin);
      } else {
        out[i] = vm_cdf(q[i], mu, from, k, lower_tail, log_p);
      }
    }
    if (m == 0) continue;
    const int padded = (m + 3) / 4 * 4;
    for (int j = m; j < padded; ++j) phi[j] = 1.0;
    k.tails(phi, padded, k, t);
    for (int j = 0; j < m; ++j)
      out[begin + at[j]] = start_finish(t[j], up[j], st, lower_tail, log_p);
  }
}

namespace {

// The coefficients of A(lambda) for the Fourier series (the top of the
// file), into k.series; k.half_turn already set.
void series_coefficients(VmCdfKappa &k) {
  const double kappa = k.kappa;
  // Started at j = 36: the ratios used (j <= 25 up to kappa = 3) then
  // carry an error below (3 / 50)^22 of the start's.
  constexpr int kStart = 36;
  // Backward recurrence for rho_j = I_j / I_{j-1}, then r_j = prod rho.
  double rho[kStart + 1];
  double next = 0.0;
  for (int j = kStart; j >= 1; --j) {
    next = kappa / (2.0 * j + kappa * next);
    rho[j] = next;
  }
  const double c = kappa > 1.0 ? kappa : 1.0;
  const double a0 = c * kPi.hi * std::exp(-2.0 * kappa) / (2.0 * k.half_turn);
  double r[kVmCdfSeriesMaxTerms + 2];
  r[0] = 1.0;
  for (int j = 1; j <= kVmCdfSeriesMaxTerms + 1; ++j) r[j] = r[j - 1] * rho[j];
  // The fewest terms with what is left below 1e-17 of the tail: it is at
  // most (phi / pi) sum_{j > N} r_j <= 2 r_{N+1} phi / pi (the ratios fall
  // by rho_j < 1/2 from j = 2), the tail at least phi a0 / pi.
  int n = 1;
  while (n < kVmCdfSeriesMaxTerms && 2.0 * r[n + 1] >= 1e-17 * a0) ++n;
  // Clenshaw's recurrence on polynomials in lambda: y holds y_{j+1}, z
  // y_{j+2}, and w, the new y_j, takes z's place (y_j has degree n - j).
  double buf[3][kVmCdfSeriesMaxTerms] = {};
  double *y = buf[0], *z = buf[1], *w = buf[2];
  for (int j = n; j >= 1; --j) {
    const double b = (j % 2 ? -r[j] : r[j]) / j;
    w[0] = b + 2.0 * y[0] - z[0];
    for (int d = 1; d <= n - j; ++d) w[d] = 2.0 * y[d] + y[d - 1] - z[d];
    double *old = z;
    z = y;
    y = w;
    w = old;
  }
  k.series_terms = n;
  k.series[0] = a0;
  for (int d = 1; d < n; ++d) k.series[d] = y[d];
}

}  // namespace

VmCdfKappa vm_cdf_kappa(double kappa) {
  VmCdfKappa k{kappa, 1.0, 0, chord_sum_best(), 0, {}, series_tails_best()};
  if (std::isnan(kappa) || kappa < 0.0) {
    k.kind = 3;
  } else if (kappa <= kUniformKappa) {
    k.kind = 1;
  } else if (kappa == std::numeric_limits<double>::infinity()) {
    k.kind = 2;
  } else {
    k.half_turn = mills_scaled(kZero, kPi, half_angle(kZero), half_angle(kPi), kappa,
                               k.chord_sum);
    if (kappa <= kVmCdfSeriesKappa) series_coefficients(k);
  }
  return k;
}

double vm_cdf(double q, double mu, double from, const VmCdfKappa &k,
              bool lower_tail, bool log_p) {
  if (std::isnan(q) || std::isnan(mu) || std::isnan(from)) return q + mu + from;
  if (k.kind == 3 || !std::isfinite(q) || !std::isfinite(mu) || !std::isfinite(from))
    return std::numeric_limits<double>::quiet_NaN();
  if (k.series_terms > 0) {
    const VmCdfStart st = vm_cdf_start(mu, from, k);
    double phi;
    bool upper;
    if (st.ok && start_phi(q, from, st, phi, upper)) {
      const double in[4] = {phi, phi, phi, phi};
      double t[4];
      k.tails(in, 4, k, t);
      return start_finish(t[0], upper, st, lower_tail, log_p);
    }
  }
  // The arc length: q - from, exactly, in double-double. q - from beyond the
  // doubles (both near 1e308, of opposite signs): each reduced modulo the
  // double 2 pi first (remainder is exact), which keeps NaN out of what
  // follows.
  DD d = two_sum(q, -from);
  if (!std::isfinite(d.hi))
    d = two_sum(std::remainder(q, kTurn), -std::remainder(from, kTurn));
  // q at the end of the turn, from + 2 pi as a double (R's from + 2 * pi, or
  // the double nearest the exact sum), or between R's end and the exact one
  // (the double 2 pi is 2.4e-16 short): the whole turn, so that the
  // distribution function reaches 1 there, where qvm(1) puts it, and stays
  // there up to the exact end. Every other q keeps its exact arc, one ulp
  // away as well.
  const DD top = two_sum(from, kTwoPi.hi);
  if (q == from + kTurn || q == top.hi + (top.lo + kTwoPi.lo) ||
      (!less(d, DD{kTurn, 0.0}) && !less(kTwoPi, d))) {
    if (lower_tail) return log_p ? 0.0 : 1.0;
    return log_p ? kNegInf : 0.0;
  }
  // Reduced by whole turns of 2 pi itself (not its double) into [0, 2 pi),
  // exactly to the double-double: an arc a few ulps long, or a few ulps short
  // of the turn, keeps its length.
  DD len = reduce_turns(d);
  if (less(len, kZero)) len = add(len, kTwoPi);
  if (less(len, kZero)) len = kZero;
  // The start of the arc from the mode, exactly, reduced into [-pi, pi).
  DD a = two_sum(from, -mu);
  if (!std::isfinite(a.hi))
    a = two_sum(std::remainder(from, kTurn), -std::remainder(mu, kTurn));
  a = reduce_turns(a);
  if (less(a, neg(kPi)) || !less(a, kPi)) a = neg(kPi);
  const DD end = add(a, kTwoPi);
  DD b = add(a, len);
  if (less(end, b)) b = end;
  // The smaller tail is computed, the larger is one minus it: the two add up
  // to 1 exactly, neither exceeds 1, and the log near 0 keeps its relative
  // accuracy. The arc without the mode is the smaller one as a rule (always
  // with the default start); where it is not, the other is computed too.
  const bool lower_has_mode = (!less(kZero, a) && !less(b, kZero)) || !less(b, kTwoPi);
  bool small_is_lower = !lower_has_mode;
  const bool logs = log_p && lower_tail == small_is_lower;
  Mass m = small_is_lower ? arc_mass(a, b, k, logs) : arc_mass(b, end, k, logs);
  if (m.p > 0.5) {
    small_is_lower = !small_is_lower;
    m = small_is_lower ? arc_mass(a, b, k, log_p) : arc_mass(b, end, k, log_p);
  }
  if (small_is_lower == lower_tail) return log_p ? m.logp : m.p;
  return log_p ? std::log1p(-m.p) : 1.0 - m.p;
}

double pvm_scalar(double q, double mu, double kappa, double from,
                  bool lower_tail, bool log_p) {
  return vm_cdf(q, mu, from, vm_cdf_kappa(kappa), lower_tail, log_p);
}

double vm_cdf_density(double x, double mu, const VmCdfKappa &k, bool log_d) {
  double ld;
  if (k.kind == 3 || std::isnan(x) || std::isnan(mu)) {
    ld = std::numeric_limits<double>::quiet_NaN();
  } else if (k.kind == 1) {
    ld = -kLog2Pi;
  } else if (k.kind == 2) {
    ld = std::sin(0.5 * (x - mu)) == 0.0 ? std::numeric_limits<double>::infinity() : kNegInf;
  } else {
    const double h = std::sin(0.5 * (x - mu));
    const double c = k.kappa > 1.0 ? k.kappa : 1.0;
    // f = exp(-2 kappa h^2) / (2 Q), Q = half_turn / c.
    // -2 (kappa h h): -2 kappa overflows for kappa above half the largest
    // double, and times h = 0 at the mode would be NaN.
    ld = -2.0 * (k.kappa * h * h) - std::log(2.0 * k.half_turn) + std::log(c);
  }
  return log_d ? ld : std::exp(ld);
}

}  // namespace vanomir
