// The Bessel ratio over a vector, several continued fractions side by side.
//
// One sum is a chain of dependent divisions, so a single element leaves the
// divider mostly idle. Here several elements advance together, each in its
// own lane with its own stopping point; a lane that finishes soon takes the
// next element, so no lane waits for the longest sum of a group. Every
// lane performs exactly the operations of cf_ratio_sum in the same order (no
// product in the step feeds only an addition, and no variant enables fused
// multiply-adds, so no contraction can make a lane differ), hence each
// element gets the value that _A_GCF gives it. Elements outside the plain
// sum's range (series, expansion, tiny orders, out-of-domain guards, scaled
// exponents) go through _A_GCF itself.
//
// With two divisions per step the loop is bound by the divider, and a
// packed division of 4 doubles costs about what a scalar one does: so where
// the CPU has AVX2 (checked at run time) the lanes live in AVX registers.
// Elsewhere they are plain arrays, which the compiler packs in part.
#include <cmath>

#include "num_bessel_ratio.h"
#include "simd_dispatch.h"
#include "vanomir.h"

#ifdef VANOMIR_SIMD_X86
#include <immintrin.h>
#endif

namespace vanomir {

namespace {

// Where a lane's sum starts.
struct Start {
  double q, f, e, term, b;
  int idx;
};

// Walks the input in order, handing out the elements that need the plain
// sum and evaluating every other one on the spot. Whatever depends on d
// alone is worked out once per run of equal d (all of it when d is
// recycled).
class Feed {
 public:
  Feed(const double *kappa, const double *d, bool d_recycled, double tol,
       int n, double *out)
      : kappa_(kappa), d_(d), step_d_(d_recycled ? 0 : 1), tol_(tol), n_(n),
        out_(out) {}

  // The next element that needs the sum, or false once none is left.
  __attribute__((always_inline)) bool next(Start &s) {
    while (next_ < n_) {
      const int i = next_++;
      const double x = kappa_[i], dd = d_[i * step_d_];
      if (!(dd == d_cached_)) set_order(dd);
      // _A_GCF(kappa, d, tol) is cf_ratio_sum with no guard and no scaling.
      const bool plain = order_ok_ && x > tol_ && x <= x_max_ &&
                         !(small_order_ && cf_small_order(x, b_, tol_));
      if (!plain) {
        out_[i] = _A_GCF(x, dd, tol_);
        continue;
      }
      const double term = x / f_;
      if (!(std::fabs(term) > tol_ * term)) {  // no iteration needed
        out_[i] = finish(term, b_);
        continue;
      }
      s.q = x * x * 0.25;
      s.f = f_;
      s.e = e_;
      s.term = term;
      s.b = b_;
      s.idx = i;
      return true;
    }
    return false;
  }

  void put(int i, double sum, double b) { out_[i] = finish(sum, b); }

 private:
  static double finish(double s, double b) { return b >= 0.5 && s > 1 ? 1 : s; }

  void set_order(double dd) {
    d_cached_ = dd;
    b_ = dd * 0.5;
    order_ok_ = tol_ > 0 && b_ > 0 && b_ <= 0x1p500;
    if (!order_ok_) return;
    x_max_ = std::fmin(cf_ratio_switch(b_, tol_), 0x1p500);
    small_order_ = b_ < 0.5;
    f_ = b_ + b_;
    e_ = b_ * (b_ - 1);
  }

  const double *kappa_, *d_;
  int step_d_;
  double tol_;
  int n_;
  double *out_;
  int next_ = 0;
  double d_cached_ = NAN;  // never equal to any d: the first one sets up
  double b_ = 0, x_max_ = 0, f_ = 0, e_ = 0;
  bool order_ok_ = false, small_order_ = false;
};

// Plain arrays of lanes, for targets without the SIMD forms below. An idle
// lane holds a zero sum with zero q: its steps stay exact zeros, never
// subnormal.
void lanes_portable(Feed &feed, double tol) {
  constexpr int kLanes = 8;
  double q[kLanes], f[kLanes], e[kLanes], g[kLanes], term[kLanes],
      sum[kLanes], b[kLanes];
  int idx[kLanes];
  bool busy_lane[kLanes];
  auto load = [&](int j) {
    Start s;
    const bool got = feed.next(s);
    if (got) {
      q[j] = s.q;
      f[j] = s.f;
      e[j] = s.e;
      term[j] = sum[j] = s.term;
      b[j] = s.b;
      idx[j] = s.idx;
    } else {
      q[j] = 0;
      f[j] = 2;
      e[j] = 1;
      term[j] = sum[j] = 0;
      b[j] = 1;
      idx[j] = 0;
    }
    g[j] = 1;
    return got;
  };
  int busy = 0;
  for (int j = 0; j < kLanes; ++j) busy += (busy_lane[j] = load(j));
  while (busy > 0) {
    for (int j = 0; j < kLanes; ++j) {  // idle lanes step on zeros
      const double ej = e[j] + f[j];
      f[j] += 2;
      const double l = q[j] * g[j];
      const double den = l + ej;
      const double h = -l / den;
      g[j] = ej / den;
      e[j] = ej;
      term[j] *= h;
      sum[j] += term[j];
    }
    for (int j = 0; j < kLanes; ++j) {
      if (busy_lane[j] && !(std::fabs(term[j]) > tol * sum[j])) {
        feed.put(idx[j], sum[j], b[j]);
        if (!(busy_lane[j] = load(j))) --busy;
      }
    }
  }
}

#ifdef VANOMIR_SIMD_X86

VANOMIR_TARGET_BEGIN("avx2")

// Lane k of a register of 4 lanes.
inline __m256d lane_mask(int k) {
  return _mm256_castsi256_pd(
      _mm256_cmpeq_epi64(_mm256_set1_epi64x(k), _mm256_set_epi64x(3, 2, 1, 0)));
}

// NV registers of 4 lanes. The stopping test runs at every step but acts
// only every M steps: a lane whose test is met records its sum of that very
// step (res) and drops out of `live`, then idles on (its further steps are
// thrown away) until the next refill. So each element still ends at its own
// iteration with the one-at-a-time value, while the branch on finished lanes,
// which no predictor can guess, is taken once per M steps for all registers
// instead of at every step.
//
// A lane with no element left is parked on q = 0, term = 0, sum = -1: its
// steps stay exact (zero terms, no subnormals) and tol * sum < |term| keeps
// it live for ever.
template <int NV, int M>
void lanes_avx_run(Feed &feed, double tol) {
  constexpr int W = 4;
  __m256d q[NV], f[NV], e[NV], g[NV], term[NV], sum[NV], res[NV], live[NV];
  double b[NV * W];
  int idx[NV * W];
  const __m256d one = _mm256_set1_pd(1), two = _mm256_set1_pd(2),
                tolv = _mm256_set1_pd(tol), sign = _mm256_set1_pd(-0.0);
  int busy = 0;
  // Lane k of register r takes the next element, or is parked.
  auto load = [&](int r, int k) __attribute__((always_inline)) {
    Start s;
    const bool got = feed.next(s);
    if (!got) s = Start{0, 2, 1, 0, 1, 0};
    const __m256d m = lane_mask(k);
    q[r] = _mm256_blendv_pd(q[r], _mm256_set1_pd(s.q), m);
    f[r] = _mm256_blendv_pd(f[r], _mm256_set1_pd(s.f), m);
    e[r] = _mm256_blendv_pd(e[r], _mm256_set1_pd(s.e), m);
    g[r] = _mm256_blendv_pd(g[r], one, m);
    term[r] = _mm256_blendv_pd(term[r], _mm256_set1_pd(s.term), m);
    sum[r] = _mm256_blendv_pd(sum[r], _mm256_set1_pd(got ? s.term : -1.0), m);
    live[r] = _mm256_or_pd(live[r], m);
    b[r * W + k] = s.b;
    idx[r * W + k] = s.idx;
    busy += got;
  };
  for (int r = 0; r < NV; ++r) {
    q[r] = f[r] = e[r] = g[r] = term[r] = sum[r] = res[r] = one;
    live[r] = _mm256_setzero_pd();
    for (int k = 0; k < W; ++k) load(r, k);
  }
  while (busy > 0) {
#pragma GCC unroll 8
    for (int step = 0; step < M; ++step) {
#pragma GCC unroll 8
      for (int r = 0; r < NV; ++r) {
        // The operations of cf_ratio_sum, in its order.
        const __m256d er = _mm256_add_pd(e[r], f[r]);
        f[r] = _mm256_add_pd(f[r], two);
        const __m256d l = _mm256_mul_pd(q[r], g[r]);
        const __m256d den = _mm256_add_pd(l, er);
        const __m256d h = _mm256_div_pd(_mm256_xor_pd(l, sign), den);  // -l / den
        g[r] = _mm256_div_pd(er, den);
        e[r] = er;
        term[r] = _mm256_mul_pd(term[r], h);
        sum[r] = _mm256_add_pd(sum[r], term[r]);
        // !(|term| > tol * sum), NaN included.
        const __m256d stop = _mm256_cmp_pd(_mm256_andnot_pd(sign, term[r]),
                                           _mm256_mul_pd(tolv, sum[r]), _CMP_NGT_UQ);
        res[r] = _mm256_blendv_pd(res[r], sum[r], _mm256_and_pd(stop, live[r]));
        live[r] = _mm256_andnot_pd(stop, live[r]);
      }
    }
    int done[NV], any = 0;
#pragma GCC unroll 8
    for (int r = 0; r < NV; ++r) any |= done[r] = _mm256_movemask_pd(live[r]) ^ 0xF;
    if (any == 0) continue;
#pragma GCC unroll 8
    for (int r = 0; r < NV; ++r) {
      if (done[r] == 0) continue;
      double s[W];
      _mm256_storeu_pd(s, res[r]);
      do {
        const int k = __builtin_ctz(done[r]);
        done[r] &= done[r] - 1;
        feed.put(idx[r * W + k], s[k], b[r * W + k]);
        --busy;
        load(r, k);
      } while (done[r] != 0);
    }
  }
}

// 16 lanes, acting every 8 steps: the fastest of the shapes tried (1 to 8
// registers, acting every 1 to 16 steps) on 1e6 kappa uniform in [0, 100],
// where the idle steps, 3.5 per element on average, cost less than the
// mispredicted branches they save (the sums take 25.5 steps on average).
void lanes_avx(Feed &feed, double tol) { lanes_avx_run<4, 8>(feed, tol); }

VANOMIR_TARGET_END

#endif  // VANOMIR_SIMD_X86

}  // namespace

bool ratio_gcf_lanes_available(RatioLanes kind) {
  switch (kind) {
    case RatioLanes::kPortable:
      return true;
#ifdef VANOMIR_SIMD_X86
    case RatioLanes::kAvx:
      return vanomir::cpu_features().avx2;
#endif
    default:
      return false;
  }
}

RatioLanes ratio_gcf_lanes_best() {
  if (ratio_gcf_lanes_available(RatioLanes::kAvx)) return RatioLanes::kAvx;
  return RatioLanes::kPortable;
}

void ratio_gcf_many_with(RatioLanes kind, const double *kappa, const double *d,
                         bool d_recycled, double tol, int n, double *out) {
  Feed feed(kappa, d, d_recycled, tol, n, out);
  if (!ratio_gcf_lanes_available(kind)) kind = RatioLanes::kPortable;
  switch (kind) {
#ifdef VANOMIR_SIMD_X86
    case RatioLanes::kAvx:
      lanes_avx(feed, tol);
      return;
#endif
    default:
      lanes_portable(feed, tol);
      return;
  }
}

void ratio_gcf_many(const double *kappa, const double *d, bool d_recycled,
                    double tol, int n, double *out) {
  ratio_gcf_many_with(ratio_gcf_lanes_best(), kappa, d, d_recycled, tol, n, out);
}

}  // namespace vanomir
