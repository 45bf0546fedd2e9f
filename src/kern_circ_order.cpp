#include "kern_circ_order.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "frame_team.h"
#include "num_compensated_sum.h"

namespace vanomir {

namespace {

// The circle the sweep works on has circumference fl(2 pi): angles reduced
// by it exactly (fmod is exact) and every wrap adds the same double, so the
// distances are those of one consistent circle.
constexpr double kTurn = 6.283185307179586;
constexpr double kHalf = 3.141592653589793;

// Digits of the least-significant-digit radix sort: six passes of 11 bits
// cover a double's 64 (the last holds 9). Non-negative doubles order as
// their bit patterns do, so the keys need no transformation.
constexpr int kDigitBits = 11;
constexpr int kPasses = 6;
constexpr int kBuckets = 1 << kDigitBits;

inline double key_value(std::uint64_t k) {
  double v;
  std::memcpy(&v, &k, sizeof v);
  return v;
}

inline std::uint64_t value_key(double v) {
  std::uint64_t k;
  std::memcpy(&k, &v, sizeof k);
  return k;
}

// x * y = p + e exactly (std::fma rounds once whatever the build's
// contraction setting).
inline void two_prod(double x, double y, double &p, double &e) {
  p = x * y;
  e = std::fma(x, y, -p);
}

// Sorts keys[0, n) with scratch[0, n); the sorted keys end up in keys.
// Passes whose digit is the same for every key are skipped. Returns true if
// poll stopped the work.
bool radix_sort(std::uint64_t *keys, std::uint64_t *scratch, Index n, Poll poll) {
  static_assert(kPasses * kDigitBits >= 64, "the digits must cover the key");
  // One histogram pass for every digit (96 KiB on the stack).
  Index count[kPasses * kBuckets] = {};
  for (Index i = 0; i < n; ++i) {
    const std::uint64_t k = keys[i];
    for (int p = 0; p < kPasses; ++p)
      ++count[p * kBuckets + ((k >> (p * kDigitBits)) & (kBuckets - 1))];
  }
  std::uint64_t *from = keys, *to = scratch;
  bool stopped = false;
  for (int p = 0; p < kPasses && !stopped; ++p) {
    Index *c = count + p * kBuckets;
    const int shift = p * kDigitBits;
    if (c[(from[0] >> shift) & (kBuckets - 1)] == n) continue;
    Index sum = 0;
    for (int b = 0; b < kBuckets; ++b) {
      const Index t = c[b];
      c[b] = sum;
      sum += t;
    }
    for (Index i = 0; i < n; ++i) {
      const std::uint64_t k = from[i];
      to[c[(k >> shift) & (kBuckets - 1)]++] = k;
    }
    std::uint64_t *t = from;
    from = to;
    to = t;
    stopped = poll();
  }
  if (stopped) return true;
  if (from != keys) std::memcpy(keys, from, static_cast<std::size_t>(n) * sizeof *keys);
  return false;
}

// The mean direction of the distinct angles a[idx] flagged as minimisers:
// the angle itself for one, NaN when their resultant vanishes within the
// rounding of their cosines and sines.
double mean_of(const double *a, const Index *idx, Index m) {
  if (m == 1) return a[idx[0]];
  CompensatedSum c, s;
  for (Index j = 0; j < m; ++j) {
    c.add(std::cos(a[idx[j]]));
    s.add(std::sin(a[idx[j]]));
  }
  const double C = c.value(), S = s.value();
  if (std::hypot(C, S) <= 32.0 * DBL_EPSILON * static_cast<double>(m)) return NAN;
  return std::atan2(S, C);
}

}  // namespace

void circ_order_sorted(const double *a, Index n, CircOrder &out) {
  out.kept = n;
  out.minimisers = 0;
  if (n <= 0) {
    out.median = out.mean_deviation = out.range = NAN;
    return;
  }
  // Range: a full turn less the widest gap between neighbours round the
  // circle (the one across 0 included).
  double gap = a[0] + kTurn - a[n - 1];
  for (Index i = 1; i < n; ++i) {
    const double g = a[i] - a[i - 1];
    if (g > gap) gap = g;
  }
  out.range = n == 1 || gap >= kTurn ? 0.0 : kTurn - gap;
}

CircOrder circ_order(const double *y, Index n, std::uint64_t *keys, std::uint64_t *scratch,
                     bool want_median, Poll poll) {
  CircOrder out;
  Index m = 0;
  for (Index i = 0; i < n; ++i) {
    const double v = y[i];
    if (v != v) {
      ++out.missing;
      continue;
    }
    if (std::isinf(v)) {
      out.infinite = true;
      return out;
    }
    // Angles already in [0, turn), or one turn below, need no fmod (the
    // costliest step of this loop otherwise); fmod is exact, the one
    // addition of a turn is rounded as the general case's is.
    double r = v;
    if (!(r >= 0.0 && r < kTurn)) {
      if (!(r >= -kTurn && r < 0.0)) r = std::fmod(v, kTurn);
      if (r < 0.0) r += kTurn;
    }
    // Rounding up to a full turn is 0; so is -0.
    if (!(r < kTurn) || r == 0.0) r = 0.0;
    keys[m++] = value_key(r);
  }
  out.kept = m;
  if (m > 1 && radix_sort(keys, scratch, m, poll)) {
    out.stopped = true;
    return out;
  }
  const double *a = reinterpret_cast<const double *>(keys);
  circ_order_sorted(a, m, out);
  if (!want_median || m == 0) {
    if (m == 0) out.median = out.mean_deviation = NAN;
    return out;
  }
  // The sum of distances D(P) from P = a[k] to every angle, for each distinct
  // a[k]. On the doubled sequence b[j] = a[j] (j < n), a[j - n] + turn, the
  // angles within half a turn ahead of P are b[k, e) and the rest b[e, k + n)
  // lie behind it, so with F the sum of b over the first and c = e - k,
  //   D = (F - c P) + ((m - c)(P + turn) - (T - F)),
  // T = sum a + k turn the sum over the whole window. F slides with k (its
  // wraps counted apart, as whole turns), and every term is summed with its
  // rounding error, so D is within a few ulp of its value on these doubles.
  CompensatedSum A;
  for (Index i = 0; i < m; ++i) A.add(a[i]);
  double *dsum = reinterpret_cast<double *>(scratch);
  CompensatedSum F;
  Index e = 0, wraps = 0, distinct = 0;
  double best = HUGE_VAL;
  const double md = static_cast<double>(m);
  for (Index k = 0; k < m;) {
    const double P = a[k];
    Index k2 = k + 1;
    while (k2 < m && a[k2] == P) ++k2;
    while (e < k + m) {
      const double d = e < m ? a[e] - P : (a[e - m] - P) + kTurn;
      if (!(d < kHalf)) break;
      F.add(e < m ? a[e] : a[e - m]);
      if (e >= m) ++wraps;
      ++e;
    }
    const double c = static_cast<double>(e - k);
    const double K = 2.0 * static_cast<double>(wraps) - static_cast<double>(k) + (md - c);
    double p1, e1, p2, e2;
    two_prod(md - 2.0 * c, P, p1, e1);
    two_prod(K, kTurn, p2, e2);
    CompensatedSum D;
    D.add(2.0 * F.sum);
    D.add(-A.sum);
    D.add(p1);
    D.add(p2);
    D.add(2.0 * F.comp);
    D.add(-A.comp);
    D.add(e1);
    D.add(e2);
    const double dv = D.value();
    // dsum[distinct] is written only after its slot (index distinct <= k)
    // of the scratch has been read, and the scratch holds nothing else now.
    dsum[distinct++] = dv;
    if (dv < best) best = dv;
    // The angles equal to P leave the window before the next P.
    for (Index j = k; j < k2; ++j) F.add(-a[j]);
    k = k2;
    if ((k & 0xFFFF) == 0 && poll()) {
      out.stopped = true;
      return out;
    }
  }
  // Ties within the rounding of D (a few ulp of its largest terms, of the
  // order of m turns) count as minimisers: an even sample's two middle
  // angles, or a sample symmetric about several directions.
  const double tol = 8.0 * DBL_EPSILON * kTurn * md;
  Index *idx = reinterpret_cast<Index *>(scratch);
  Index count = 0, di = 0;
  for (Index k = 0; k < m;) {
    Index k2 = k + 1;
    while (k2 < m && a[k2] == a[k]) ++k2;
    // idx[count] overwrites dsum[count] only once dsum[di >= count] is read.
    if (dsum[di] <= best + tol) idx[count++] = k;
    ++di;
    k = k2;
  }
  out.minimisers = count;
  out.mean_deviation = best / md;
  if (out.mean_deviation < 0.0) out.mean_deviation = 0.0;
  out.median = mean_of(a, idx, count);
  return out;
}

}  // namespace vanomir
