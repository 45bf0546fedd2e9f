#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "frame_team.h"

// As in kern_mix_estep.cpp: the clamps of the vector exp and log are compares
// of doubles, which GCC vectorises only without exact trap semantics.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "kern_mix_estep.h"  // mix_exp_nonpos, mix_log_ge1
#include "kern_vmf_estep.h"
#include "simd_dispatch.h"

namespace vanomir {

namespace {

constexpr int kLanes = 8;

// Observations per chunk: the k x rows log-terms fill the scratch array; a
// multiple of the lanes, from one lane's worth (k = 512) to kMaxRows (the
// per-row arrays of a chunk).
constexpr int kMaxRows = 512;
static_assert(kVmfScratch / kVmfMaxComponents >= kLanes, "a chunk holds a lane");
inline int chunk_rows(int k) {
  const int r = (kVmfScratch / k) / kLanes * kLanes;
  return r > kMaxRows ? kMaxRows : r;
}

// Rows per reduction block, a function of n, d and k alone (so the sums do
// not depend on the thread count): 2048 rows, or more where the blocks'
// partial sums (one output width each) would pass 2^22 doubles.
Index vmf_block_rows(Index n, Index width) {
  const Index base = 2048;
  const Index budget = Index(1) << 22;
  Index max_blocks = budget / width;
  if (max_blocks < 16) max_blocks = 16;
  const Index need = n <= 0 ? 1 : (n - 1) / max_blocks + 1;
  return need > base ? need : base;
}

inline double lane_total(const double *a) {
  return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

// g[j * cr + i] = x_{i0 + i}' mu_j for the len rows from i0 (dense rows).
// Eight columns at a time (then four, then one) share each load and store
// of g.
inline __attribute__((always_inline)) void dense_products(
    const VmfRows &x, Index i0, int len, const VmfParams &p, int cr, double *g) {
  const int k = p.k;
  const Index d = p.d, n = x.n;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < len; ++i) g[j * cr + i] = 0.0;
  Index c = 0;
  for (; d - c >= 8; c += 8) {
    const double *x0 = x.x + c * n + i0, *x1 = x0 + n, *x2 = x1 + n, *x3 = x2 + n,
                 *x4 = x3 + n, *x5 = x4 + n, *x6 = x5 + n, *x7 = x6 + n;
    for (int j = 0; j < k; ++j) {
      const double *m = p.mu + c * k + j;
      const double m0 = m[0], m1 = m[k], m2 = m[2 * k], m3 = m[3 * k], m4 = m[4 * k],
                   m5 = m[5 * k], m6 = m[6 * k], m7 = m[7 * k];
      double *gj = g + j * cr;
#ifdef _OPENMP
#pragma omp simd
#endif
      for (int i = 0; i < len; ++i)
        gj[i] += ((x0[i] * m0 + x1[i] * m1) + (x2[i] * m2 + x3[i] * m3)) +
                 ((x4[i] * m4 + x5[i] * m5) + (x6[i] * m6 + x7[i] * m7));
    }
  }
  for (; d - c >= 4; c += 4) {
    const double *x0 = x.x + c * n + i0, *x1 = x0 + n, *x2 = x1 + n, *x3 = x2 + n;
    for (int j = 0; j < k; ++j) {
      const double m0 = p.mu[c * k + j], m1 = p.mu[(c + 1) * k + j],
                   m2 = p.mu[(c + 2) * k + j], m3 = p.mu[(c + 3) * k + j];
      double *gj = g + j * cr;
#ifdef _OPENMP
#pragma omp simd
#endif
      for (int i = 0; i < len; ++i)
        gj[i] += (x0[i] * m0 + x1[i] * m1) + (x2[i] * m2 + x3[i] * m3);
    }
  }
  for (; c < d; ++c) {
    const double *x0 = x.x + c * n + i0;
    for (int j = 0; j < k; ++j) {
      const double m0 = p.mu[c * k + j];
      double *gj = g + j * cr;
#ifdef _OPENMP
#pragma omp simd
#endif
      for (int i = 0; i < len; ++i) gj[i] += x0[i] * m0;
    }
  }
}

// The same from sparse rows: each stored entry adds its value times the k
// components' coordinates, in the row's stored order.
inline void sparse_products(const VmfRows &x, Index i0, int len, const VmfParams &p,
                            int cr, double *g) {
  const int k = p.k;
  double t[kVmfMaxComponents];
  for (int i = 0; i < len; ++i) {
    for (int j = 0; j < k; ++j) t[j] = 0.0;
    const Index row = i0 + i;
    for (int q = x.p[row]; q < x.p[row + 1]; ++q) {
      const double v = x.x[q];
      const double *m = p.mu + static_cast<Index>(x.ci[q]) * k;
      for (int j = 0; j < k; ++j) t[j] += v * m[j];
    }
    for (int j = 0; j < k; ++j) g[j * cr + i] = t[j];
  }
}

// Turns the inner products g into the rows' posteriors (times the rows'
// weights) in place and returns in ll[i] the row's weighted log-likelihood
// term. Rows past len are not touched.
inline __attribute__((always_inline)) void chunk_posteriors(
    const double *w, Index i0, int len, const VmfParams &p, bool hard, int cr,
    double *g, double *ll) {
  const int k = p.k;
  double m[kMaxRows], tot[kMaxRows];
  int arg[kMaxRows];
  for (int i = 0; i < len; ++i) {
    m[i] = -HUGE_VAL;
    arg[i] = 0;
  }
  for (int j = 0; j < k; ++j) {
    const double b = p.b[j], kap = p.kappa[j];
    double *gj = g + j * cr;
    for (int i = 0; i < len; ++i) {
      const double l = b + kap * gj[i];
      gj[i] = l;
      const bool up = l > m[i];
      m[i] = up ? l : m[i];
      arg[i] = up ? j : arg[i];
    }
  }
  for (int i = 0; i < len; ++i) tot[i] = 0.0;
  for (int j = 0; j < k; ++j) {
    double *gj = g + j * cr;
#ifdef _OPENMP
#pragma omp simd
#endif
    for (int i = 0; i < len; ++i) {
      const double v = mix_exp_nonpos(gj[i] - m[i]);
      gj[i] = v;
      tot[i] += v;
    }
  }
  for (int i = 0; i < len; ++i) {
    const double wi = w ? w[i0 + i] : 1.0;
    ll[i] = wi * (m[i] + mix_log_ge1(tot[i]));
    tot[i] = wi / tot[i];
  }
  if (hard) {
    for (int j = 0; j < k; ++j) {
      double *gj = g + j * cr;
      for (int i = 0; i < len; ++i) gj[i] = arg[i] == j ? (w ? w[i0 + i] : 1.0) : 0.0;
    }
  } else {
    for (int j = 0; j < k; ++j) {
      double *gj = g + j * cr;
      for (int i = 0; i < len; ++i) gj[i] *= tot[i];
    }
  }
}

// Sum over the chunk's rows of a[i] b[i] in kLanes running sums, then the
// tail in order.
inline __attribute__((always_inline)) double chunk_dot(const double *a, const double *b,
                                                       int len) {
  double s[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  int i = 0;
  for (; len - i >= kLanes; i += kLanes)
#ifdef _OPENMP
#pragma omp simd
#endif
    for (int l = 0; l < kLanes; ++l) s[l] += a[i + l] * b[i + l];
  double t = lane_total(s);
  for (; i < len; ++i) t += a[i] * b[i];
  return t;
}

inline __attribute__((always_inline)) double chunk_sum(const double *a, int len) {
  double s[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  int i = 0;
  for (; len - i >= kLanes; i += kLanes)
    for (int l = 0; l < kLanes; ++l) s[l] += a[i + l];
  double t = lane_total(s);
  for (; i < len; ++i) t += a[i];
  return t;
}

// The sums of rows [begin, end) added into acc (the layout of
// vmf_estep_sums), chunk by chunk.
inline __attribute__((always_inline)) void sums_body(const VmfRows &x, const double *w,
                                                     Index begin, Index end,
                                                     const VmfParams &p, bool hard,
                                                     double *acc) {
  const int k = p.k, cr = chunk_rows(k);
  const Index d = p.d, n = x.n;
  double g[kVmfScratch];
  double ll[kMaxRows];
  double *res = acc + k;
  for (Index i0 = begin; i0 < end; i0 += cr) {
    const int len = static_cast<int>(std::min<Index>(cr, end - i0));
    if (x.p)
      sparse_products(x, i0, len, p, cr, g);
    else
      dense_products(x, i0, len, p, cr, g);
    chunk_posteriors(w, i0, len, p, hard, cr, g, ll);
    acc[vmf_estep_width(k, d) - 1] += chunk_sum(ll, len);
    for (int j = 0; j < k; ++j) acc[j] += chunk_sum(g + j * cr, len);
    if (x.p) {
      for (int i = 0; i < len; ++i) {
        double r[kVmfMaxComponents];
        for (int j = 0; j < k; ++j) r[j] = g[j * cr + i];
        const Index row = i0 + i;
        for (int q = x.p[row]; q < x.p[row + 1]; ++q) {
          const double v = x.x[q];
          double *rc = res + static_cast<Index>(x.ci[q]) * k;
          for (int j = 0; j < k; ++j) rc[j] += r[j] * v;
        }
      }
    } else {
      for (Index c = 0; c < d; ++c) {
        const double *xc = x.x + c * n + i0;
        double *rc = res + c * k;
        for (int j = 0; j < k; ++j) rc[j] += chunk_dot(g + j * cr, xc, len);
      }
    }
  }
}

void sums_baseline(const VmfRows &x, const double *w, Index begin, Index end,
                   const VmfParams &p, bool hard, double *acc) {
  sums_body(x, w, begin, end, p, hard, acc);
}

void post_body_baseline(const VmfRows &x, Index begin, Index end, const VmfParams &p,
                        bool hard, double *post) {
  const int k = p.k, cr = chunk_rows(k);
  double g[kVmfScratch];
  double ll[kMaxRows];
  for (Index i0 = begin; i0 < end; i0 += cr) {
    const int len = static_cast<int>(std::min<Index>(cr, end - i0));
    if (x.p)
      sparse_products(x, i0, len, p, cr, g);
    else
      dense_products(x, i0, len, p, cr, g);
    chunk_posteriors(nullptr, i0, len, p, hard, cr, g, ll);
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < len; ++i) post[i0 + i + j * x.n] = g[j * cr + i];
  }
}

#ifdef VANOMIR_SIMD_X86
VANOMIR_TARGET_BEGIN("avx2")
void sums_avx2(const VmfRows &x, const double *w, Index begin, Index end,
               const VmfParams &p, bool hard, double *acc) {
  sums_body(x, w, begin, end, p, hard, acc);
}
VANOMIR_TARGET_END
#endif

// Every block, on every thread, takes the same branch.
void block_sums(const VmfRows &x, const double *w, Index begin, Index end,
                const VmfParams &p, bool hard, double *acc) {
#ifdef VANOMIR_SIMD_X86
  if (vanomir::cpu_features().avx2) return sums_avx2(x, w, begin, end, p, hard, acc);
#endif
  sums_baseline(x, w, begin, end, p, hard, acc);
}

bool valid(const VmfRows &x, const VmfParams &p) {
  return p.k >= 1 && p.k <= kVmfMaxComponents && p.d >= 1 && x.n >= 0 &&
         (x.p == nullptr) == (x.ci == nullptr);
}

}  // namespace

VmfStatus vmf_estep_sums(const VmfRows &x, const double *w, const VmfParams &p,
                         bool hard, int threads, double *stats, Poll poll) {
  if (!valid(x, p)) return VmfStatus::BadArgs;
  const Index width = vmf_estep_width(p.k, p.d);
  const Index block = vmf_block_rows(x.n, width);
  const Index nb = block_count(x.n, block);
  std::vector<double> acc;
  try {
    acc.assign(static_cast<std::size_t>(nb) * static_cast<std::size_t>(width), 0.0);
  } catch (const std::bad_alloc &) {
    return VmfStatus::NoMemory;
  }
  double *a = acc.data();
  if (parallel_block_for(
          x.n, block, threads,
          [&](Index b, Index begin, Index end) {
            block_sums(x, w, begin, end, p, hard, a + b * width);
          },
          poll))
    return VmfStatus::Stopped;
  std::fill(stats, stats + width, 0.0);
  for (Index b = 0; b < nb; ++b)
    for (Index q = 0; q < width; ++q) stats[q] += a[b * width + q];
  return VmfStatus::Ok;
}

VmfStatus vmf_estep_posterior(const VmfRows &x, const VmfParams &p, bool hard,
                              int threads, double *post, Poll poll) {
  if (!valid(x, p)) return VmfStatus::BadArgs;
  const bool stopped = parallel_block_for(
      x.n, 2048, threads,
      [&](Index, Index begin, Index end) { post_body_baseline(x, begin, end, p, hard, post); },
      poll);
  return stopped ? VmfStatus::Stopped : VmfStatus::Ok;
}

VmfStatus vmf_row_norms2(const VmfRows &x, Index d, int threads, double *len2,
                         Poll poll) {
  if (d < 1 || x.n < 0 || (x.p == nullptr) != (x.ci == nullptr)) return VmfStatus::BadArgs;
  const Index n = x.n;
  const bool stopped = parallel_blocks(
      n, threads,
      [&](Index begin, Index end) {
        if (x.p) {
          for (Index i = begin; i < end; ++i) {
            double s = 0.0;
            for (int q = x.p[i]; q < x.p[i + 1]; ++q) s += x.x[q] * x.x[q];
            len2[i] = s;
          }
          return;
        }
        // Rows in runs of kMaxRows, the columns read contiguously along a run.
        for (Index i0 = begin; i0 < end; i0 += kMaxRows) {
          const int len = static_cast<int>(std::min<Index>(kMaxRows, end - i0));
          double *o = len2 + i0;
          for (int i = 0; i < len; ++i) o[i] = 0.0;
          for (Index c = 0; c < d; ++c) {
            const double *xc = x.x + c * n + i0;
            for (int i = 0; i < len; ++i) o[i] += xc[i] * xc[i];
          }
        }
      },
      poll);
  return stopped ? VmfStatus::Stopped : VmfStatus::Ok;
}

}  // namespace vanomir
