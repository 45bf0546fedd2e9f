// The von Mises quantile function: the inverse of vm_cdf.
//
// The tail below 1/2 is solved (the other is one minus it), as a function
// of the double q itself, so that quantiles within 1e-150 of mu (kappa near
// the top of the doubles) are found wherever they can be represented.
// Start: the tail of the von Mises beyond a distance t from mu is close to
// the normal tail beyond the scaled chord z = 2 sqrt(kappa) sin(t / 2) (the
// exponent is exactly -z^2 / 2; the rest is a slowly varying factor), so
// t0 = 2 asin(z / (2 sqrt(kappa))) with z the normal quantile; for kappa
// below 1 the uniform quantile is closer. Then Newton's method, on the log
// of the tail when the tail is below 0.1 (nearly quadratic in q there), on
// the tail itself above; a step that would leave the bracket known to hold
// the root is replaced by bisection, so it cannot diverge. Each evaluation
// narrows the bracket. It stops when a step is below two ulps of q.
#include <cmath>
#include <limits>

#include "dist_vm_cdf.h"
#include "num_constants.h"

namespace vanomir {

namespace {

constexpr double kPi = vanomir::kPiHi;
constexpr double kTurn = vanomir::kTwoPiHi;
using vanomir::kLogSqrt2Pi;
// The start of the normal tail's Newton iteration takes log(2 pi) one ulp
// below its double; only the start, but the iterates' last bits follow it.
constexpr double kLog2PiStart = 1.8378770664093453;

// log of the upper normal tail, and the z where it equals l (l <= log 0.5).
double log_normal_tail(double z) {
  if (z < 25.0) return std::log(0.5 * std::erfc(z * M_SQRT1_2));
  const double r = 1.0 / (z * z);
  return -0.5 * z * z - std::log(z) - kLogSqrt2Pi + std::log1p(-r * (1.0 - 3.0 * r));
}

double normal_tail_quantile(double l) {
  double z = l > -1.0 ? 0.0 : std::sqrt(-2.0 * l - std::log(-2.0 * l) - kLog2PiStart);
  for (int i = 0; i < 8; ++i) {
    const double lq = log_normal_tail(z);
    // d log Q / dz = -phi(z) / Q(z)
    const double d = -std::exp(-0.5 * z * z - kLogSqrt2Pi - lq);
    const double step = (lq - l) / d;
    z -= step;
    if (z < 0.0) z = 0.0;
    if (std::fabs(step) <= 1e-6 * (1.0 + z)) break;
  }
  return z;
}

// Distance from mu whose tail (towards the anti-mode) is exp(l); f_anti is
// the density at the anti-mode, its minimum, so that the tail within eps of
// the anti-mode is at least f_anti eps, and the distance at least
// pi - exp(l) / f_anti.
double start_distance(double l, double kappa, double f_anti) {
  const double anti = kPi - std::exp(l) / f_anti;
  if (kappa < 1.0) return std::fmax(kPi * (1.0 - 2.0 * std::exp(l)), anti);
  const double z = normal_tail_quantile(l);
  const double s = z / (2.0 * std::sqrt(kappa));
  return std::fmax(s >= 1.0 ? 0.0 : 2.0 * std::asin(s), anti);
}

inline double reduce(double x) {
  double r = std::fmod(x, kTurn);
  if (r < 0.0) r += kTurn;
  return r;
}

}  // namespace

double vm_quantile(double p, double mu, double from, const VmCdfKappa &k,
                   bool lower_tail, bool log_p, int *evaluations) {
  if (evaluations) *evaluations = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (std::isnan(p) || std::isnan(mu) || std::isnan(from)) return p + mu + from;
  if (k.kind == 3 || !std::isfinite(mu) || !std::isfinite(from)) return nan;
  // The smaller tail: which side it is on, its value and its log.
  double t, lt;
  if (log_p) {
    if (!(p <= 0.0)) return nan;
    t = std::exp(p);
    lt = p;
  } else {
    if (!(p >= 0.0 && p <= 1.0)) return nan;
    t = p;
    lt = std::log(p);
  }
  bool lower = lower_tail;
  if (t > 0.5) {
    lower = !lower;
    t = log_p ? -std::expm1(p) : 1.0 - p;
    lt = log_p ? std::log(-std::expm1(p)) : std::log(t);
  }
  const double top = from + kTurn;
  if (lt == -std::numeric_limits<double>::infinity()) return lower ? from : top;
  // The arc from the anti-mode, from the mode's side, holds exactly 1/2 (to
  // the last bit of the anti-mode's position).
  const double offset = reduce(from - mu + kPi);
  const bool from_anti = offset < 1e-15 || kTurn - offset < 1e-15;
  // mu itself, or its turn above `from` when mu lies below it.
  const double at_mu = offset < 1e-15 ? mu : from + reduce(mu - from);
  if (t == 0.5 && from_anti) return at_mu;
  if (k.kind == 1) {
    // Uniform: the arc length is the probability times the turn.
    const double len = lower ? t * kTurn : (1.0 - t) * kTurn;
    return from + len;
  }
  if (k.kind == 2) return at_mu;

  // Start: the centred distribution function at q is u = F(from) + p_lower
  // (mod 1), F measured from the anti-mode.
  double q0;
  const double f_anti = vm_cdf_density(mu + kPi, mu, k, false);
  if (from_anti) {
    const double d = start_distance(lt, k.kappa, f_anti);
    q0 = lower ? mu - d : mu + d;
  } else {
    const double f_from = vm_cdf(from, mu, mu - kPi, k, true, false);
    double u = f_from + (lower ? t : 1.0 - t);
    u -= std::floor(u);
    const double d = u < 0.5 ? start_distance(std::log(u), k.kappa, f_anti)
                             : start_distance(std::log1p(-u), k.kappa, f_anti);
    q0 = u < 0.5 ? mu - d : mu + d;
  }
  // Into [from, from + 2 pi) without rounding away a start close to mu.
  double q = q0;
  if (!from_anti) {
    if (q < from) q += kTurn;
    if (q >= top) q -= kTurn;
  }
  // A start on an end of the arc: the nearest angle inside it.
  if (!(q > from)) q = std::nextafter(from, top);
  if (!(q < top)) q = std::nextafter(top, from);

  // Newton's method in a bracket: G(q) is the tail on the side `lower`,
  // increasing in q for the lower tail, decreasing for the upper.
  double lo = from, hi = top;
  const bool use_log = t < 0.1;
  int count = 0;
  for (int it = 0; it < 200; ++it) {
    if (!(q > lo && q < hi)) q = lo + 0.5 * (hi - lo);
    const double g = vm_cdf(q, mu, from, k, lower, use_log);
    ++count;
    const double target = use_log ? lt : t;
    if (g == target) break;
    if ((g < target) == lower) lo = q; else hi = q;
    // Slope of G (or log G) in q.
    const double dens = vm_cdf_density(q, mu, k, use_log);
    const double slope = use_log ? (lower ? 1.0 : -1.0) * std::exp(dens - g)
                                 : (lower ? dens : -dens);
    const double next = q - (g - target) / slope;
    const double ulp = std::nextafter(std::fabs(q), INFINITY) - std::fabs(q);
    // Converged: the step is within rounding of q.
    if (std::fabs(next - q) <= 2.0 * ulp) {
      if (next > lo && next < hi) q = next;
      break;
    }
    // A step beyond a bracket end within rounding of q: the root is not
    // representable any closer (an arc shorter than an ulp of `from`).
    if ((!(next > lo) && q - lo <= 4.0 * ulp) || (!(next < hi) && hi - q <= 4.0 * ulp))
      break;
    q = next > lo && next < hi ? next : lo + 0.5 * (hi - lo);
    if (!(hi - lo > 2.0 * ulp)) break;
  }
  if (evaluations) *evaluations = count;
  return q;
}

}  // namespace vanomir
