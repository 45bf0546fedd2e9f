#include "kern_circ_order.h"

#include <algorithm>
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

inline std::uint64_t value_key(double v) {
  std::uint64_t k;
  std::memcpy(&k, &v, sizeof k);
  return k;
}

// An angle into [0, turn). Angles already there, or one turn below, need no
// fmod (the costliest step of the loops otherwise); fmod is exact, and the
// one addition of a turn is rounded as the general case's is. Rounding up to
// a full turn gives 0, and so does -0.
inline double reduce(double v) {
  double r = v;
  if (!(r >= 0.0 && r < kTurn)) {
    if (!(r >= -kTurn && r < 0.0)) r = std::fmod(v, kTurn);
    if (r < 0.0) r += kTurn;
  }
  if (!(r < kTurn) || r == 0.0) r = 0.0;
  return r;
}

// x * y = p + e exactly (std::fma rounds once whatever the build's
// contraction setting).
inline void two_prod(double x, double y, double &p, double &e) {
  p = x * y;
  e = std::fma(x, y, -p);
}

// Adds x * y to s with the product's rounding error.
inline void add_product(CompensatedSum &s, double x, double y) {
  double p, e;
  two_prod(x, y, p, e);
  s.add(p);
  s.add(e);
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

// Sorted angles, weighted or not.
struct PlainAngles {
  const double *a;
  double at(Index i) const { return a[i]; }
  static double w(Index) { return 1.0; }
};

struct WeightedAngles {
  const AngleWeight *r;
  double at(Index i) const { return r[i].a; }
  double w(Index i) const { return r[i].w; }
};

// Range and median of the m angles of s, sorted in [0, turn), all of
// positive weight. dsum: m doubles of scratch (reused for the minimisers'
// positions). Returns true if poll stopped the work.
template <class Angles>
bool sweep(const Angles &s, Index m, bool want_median, double *dsum, CircOrder &out,
           Poll poll) {
  out.kept = m;
  out.minimisers = 0;
  if (m <= 0) {
    out.median = out.mean_deviation = NAN;
    out.range = NAN;
    return false;
  }
  // Range: a full turn less the widest gap between neighbours round the
  // circle (the one across 0 included).
  double gap = s.at(0) + kTurn - s.at(m - 1);
  for (Index i = 1; i < m; ++i) {
    const double g = s.at(i) - s.at(i - 1);
    if (g > gap) gap = g;
  }
  out.range = m == 1 || gap >= kTurn ? 0.0 : kTurn - gap;
  if (!want_median) return false;

  // The weighted sum of distances D(P) from P = a[k] to every angle, for
  // each distinct a[k]. On the doubled sequence b[j] = a[j] (j < m),
  // a[j - m] + turn, the angles within half a turn ahead of P are b[k, e)
  // and the rest b[e, k + m) lie behind it, so with F = sum w b over the
  // first, Wf its weight, T = sum w b over the whole window and W the total,
  //   D = (F - Wf P) + ((W - Wf)(P + turn) - (T - F)).
  // F slides with k, its wraps kept apart as whole turns, so that
  //   D = 2 Fa - A + (W - 2 Wf) P + turn (2 Wwrap - Wbefore + W - Wf),
  // Fa the window's sum of w a, A that of all, Wwrap the weight of the
  // window's wrapped angles and Wbefore that of the angles before k. Every
  // term is summed with its rounding error (exact integers without
  // weights), so D is within a few ulp of its value on these doubles.
  CompensatedSum A, W;
  for (Index i = 0; i < m; ++i) {
    add_product(A, s.w(i), s.at(i));
    W.add(s.w(i));
  }
  const double Wt = W.value();
  CompensatedSum Fa, Wf, Wwrap, Wbefore;
  Index e = 0, distinct = 0;
  double best = HUGE_VAL;
  for (Index k = 0; k < m;) {
    const double P = s.at(k);
    Index k2 = k + 1;
    while (k2 < m && s.at(k2) == P) ++k2;
    while (e < k + m) {
      const Index j = e < m ? e : e - m;
      const double d = e < m ? s.at(j) - P : (s.at(j) - P) + kTurn;
      if (!(d < kHalf)) break;
      add_product(Fa, s.w(j), s.at(j));
      Wf.add(s.w(j));
      if (e >= m) Wwrap.add(s.w(j));
      ++e;
    }
    const double wf = Wf.value();
    double p1, e1, p2, e2;
    two_prod(Wt - 2.0 * wf, P, p1, e1);
    two_prod(2.0 * Wwrap.value() - Wbefore.value() + (Wt - wf), kTurn, p2, e2);
    CompensatedSum D;
    D.add(2.0 * Fa.sum);
    D.add(-A.sum);
    D.add(p1);
    D.add(p2);
    D.add(2.0 * Fa.comp);
    D.add(-A.comp);
    D.add(e1);
    D.add(e2);
    const double dv = D.value();
    dsum[distinct++] = dv;
    if (dv < best) best = dv;
    // The angles equal to P leave the window (and join those before the
    // next P).
    for (Index j = k; j < k2; ++j) {
      add_product(Fa, -s.w(j), s.at(j));
      Wf.add(-s.w(j));
      Wbefore.add(s.w(j));
    }
    k = k2;
    if ((distinct & 0xFFFF) == 0 && poll()) return true;
  }
  // Ties within the rounding of D (a few ulp of its largest terms, of the
  // order of the total weight in turns) count as minimisers: an even
  // sample's two middle angles, or a sample symmetric about several
  // directions.
  const double tol = 8.0 * DBL_EPSILON * kTurn * Wt;
  // Positions of the minimisers, written over dsum behind the reads.
  Index *idx = reinterpret_cast<Index *>(dsum);
  static_assert(sizeof(Index) == sizeof(double), "positions reuse the sums' slots");
  Index count = 0, di = 0;
  for (Index k = 0; k < m;) {
    Index k2 = k + 1;
    while (k2 < m && s.at(k2) == s.at(k)) ++k2;
    if (dsum[di] <= best + tol) idx[count++] = k;
    ++di;
    k = k2;
  }
  out.minimisers = count;
  out.mean_deviation = best > 0.0 ? best / Wt : 0.0;
  // Their circular mean: the angle itself for one, NaN when their
  // resultant vanishes within the rounding of their cosines and sines.
  if (count == 1) {
    out.median = s.at(idx[0]);
  } else {
    CompensatedSum c, sn;
    for (Index j = 0; j < count; ++j) {
      c.add(std::cos(s.at(idx[j])));
      sn.add(std::sin(s.at(idx[j])));
    }
    const double C = c.value(), S = sn.value();
    out.median = std::hypot(C, S) <= 32.0 * DBL_EPSILON * static_cast<double>(count)
                     ? NAN
                     : std::atan2(S, C);
  }
  return false;
}

}  // namespace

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
    keys[m++] = value_key(reduce(v));
  }
  if (m > 1 && radix_sort(keys, scratch, m, poll)) {
    out.stopped = true;
    return out;
  }
  const PlainAngles s{reinterpret_cast<const double *>(keys)};
  out.stopped = sweep(s, m, want_median, reinterpret_cast<double *>(scratch), out, poll);
  return out;
}

bool circ_order_grouped(const double *y, const double *w, const int *group, Index n,
                        int ngroups, AngleWeight *recs, AngleWeight *scratch, Index *offsets,
                        bool want_median, CircOrder *out, Index *bad_group, Poll poll) {
  *bad_group = 0;
  for (int g = 0; g < ngroups; ++g) out[g] = CircOrder();
  // Counts per group, then the kept angles scattered into their groups'
  // segments in input order (a stable counting sort by group).
  for (int g = 0; g <= ngroups; ++g) offsets[g] = 0;
  for (Index i = 0; i < n; ++i) {
    const int g = group ? group[i] : 1;
    if (g < 1 || g > ngroups) {
      ++*bad_group;
      continue;
    }
    CircOrder &o = out[g - 1];
    const double v = y[i];
    if (w && !(w[i] >= 0.0 && w[i] <= DBL_MAX)) o.bad_weight = true;
    if (v != v) {
      ++o.missing;
      continue;
    }
    if (std::isinf(v)) {
      o.infinite = true;
      continue;
    }
    // The scatter below keeps exactly the angles counted here.
    if (w && !(w[i] > 0.0 && w[i] <= DBL_MAX)) continue;
    ++offsets[g];
  }
  for (int g = 0; g < ngroups; ++g) offsets[g + 1] += offsets[g];
  for (int g = 0; g < ngroups; ++g) out[g].kept = offsets[g + 1] - offsets[g];
  // The scatter's cursors: offsets[g] advances to the end of segment g - 1...
  for (Index i = 0; i < n; ++i) {
    const int g = group ? group[i] : 1;
    if (g < 1 || g > ngroups) continue;
    const double v = y[i];
    if (v != v || std::isinf(v)) continue;
    if (w && !(w[i] > 0.0 && w[i] <= DBL_MAX)) continue;
    recs[offsets[g - 1]++] = AngleWeight{reduce(v), w ? w[i] : 1.0};
  }
  // ... so that shifting it back restores the segments' starts.
  for (int g = ngroups; g > 0; --g) offsets[g] = offsets[g - 1];
  offsets[0] = 0;
  for (int g = 0; g < ngroups; ++g) {
    CircOrder &o = out[g];
    if (o.infinite || o.bad_weight) continue;
    AngleWeight *seg = recs + offsets[g];
    const Index m = offsets[g + 1] - offsets[g];
    std::sort(seg, seg + m,
              [](const AngleWeight &x, const AngleWeight &z) { return x.a < z.a; });
    const WeightedAngles s{seg};
    if (sweep(s, m, want_median, reinterpret_cast<double *>(scratch + offsets[g]), o, poll))
      return true;
    if (poll()) return true;
  }
  return false;
}

}  // namespace vanomir
