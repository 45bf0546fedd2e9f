#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "frame_team.h"

// The loops' selections (the clamp in mix_exp_nonpos, the range split in
// mix_log_ge1) are compares of doubles, which GCC will not turn into vector
// blends while it must keep floating-point traps exact; nothing here reads
// the trap flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "kern_mix_estep.h"
#include "simd_dispatch.h"
#include "simd_kernels.h"

namespace vanomir {

namespace {

// One chunk of len <= kMixChunk observations from cy, sy: the posteriors
// (unnormalised, the largest term of each observation 1) into e[j][i], the
// observation's largest log-term into m[i] and the sum of its terms into
// tot[i] (in [1, k], so neither underflow nor overflow, whatever the
// concentrations). Loops run over observations, innermost, to vectorise.
inline __attribute__((always_inline)) void chunk_terms(const double *cy, const double *sy, int len,
                 const MixParams &p, double (*e)[kMixChunk], double *m,
                 double *tot) {
  for (int i = 0; i < len; ++i) m[i] = -HUGE_VAL;
  for (int j = 0; j < p.k; ++j) {
    const double b = p.b[j], kap = p.kappa[j], cm = p.cmu[j], sm = p.smu[j];
    double *ej = e[j];
#ifdef _OPENMP
#pragma omp simd
#endif
    for (int i = 0; i < len; ++i) {
      const double l = b + kap * (cy[i] * cm + sy[i] * sm - 1.0);
      ej[i] = l;
      m[i] = l > m[i] ? l : m[i];
    }
  }
  for (int i = 0; i < len; ++i) tot[i] = 0.0;
  for (int j = 0; j < p.k; ++j) {
    double *ej = e[j];
#ifdef _OPENMP
#pragma omp simd
#endif
    for (int i = 0; i < len; ++i) {
      const double v = mix_exp_nonpos(ej[i] - m[i]);
      ej[i] = v;
      tot[i] += v;
    }
  }
}

// Partial sums kept per block: kMixLanes running sums for each quantity,
// observation i of a chunk going to lane i mod kMixLanes, so that the
// additions vectorise without reordering them differently on each call.
constexpr int kMixLanes = 8;
static_assert(kMixChunk % kMixLanes == 0, "chunks must fill the lanes");
static_assert(kMixBlock <= kPollChunk && kMixBlock % kMixChunk == 0,
              "a block is one piece of whole chunks");

inline double lane_total(const double *a) {
  return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
}

// The vector cos and sin of simd_kernels.h, for angles given as such.
using CosSinFn = void (*)(const double *y, int m, double *c, double *s);

// With sy null, cy holds the angles: the cosines and sines of a chunk's len
// of them from cy + i0 into pc, ps, padded to kMixChunk with the angle 0.
// Every angle goes through the same vector routine wherever it falls, so
// the bits do not depend on the blocks.
inline void chunk_cos_sin(const double *y, std::ptrdiff_t i0, int len,
                          CosSinFn cos_sin, double *pc, double *ps) {
  cos_sin(y + i0, len, pc, ps);
  for (int i = len; i < kMixChunk; ++i) {
    pc[i] = 1.0;
    ps[i] = 0.0;
  }
}

// The sums of [begin, end), a block or a piece of one, added into
// acc[0 .. 3k], chunk by chunk. A chunk shorter than
// kMixChunk (the block's tail) is copied and padded with zero weights, so
// every chunk runs the same loops.
inline __attribute__((always_inline)) void block_sums_body(
    const double *cy, const double *sy, const double *w, std::ptrdiff_t begin,
    std::ptrdiff_t end, const MixParams &p, double *acc, CosSinFn cos_sin) {
  const int k = p.k;
  double e[kMixMaxComponents][kMixChunk];
  double m[kMixChunk], tot[kMixChunk], scale[kMixChunk], lli[kMixChunk];
  double pc[kMixChunk], ps[kMixChunk], pw[kMixChunk];
  double part[3][kMixMaxComponents][kMixLanes];
  double llp[kMixLanes];
  for (int q = 0; q < 3; ++q)
    for (int j = 0; j < k; ++j)
      for (int l = 0; l < kMixLanes; ++l) part[q][j][l] = 0.0;
  for (int l = 0; l < kMixLanes; ++l) llp[l] = 0.0;
  for (std::ptrdiff_t i0 = begin; i0 < end; i0 += kMixChunk) {
    const int len = static_cast<int>(std::min<std::ptrdiff_t>(kMixChunk, end - i0));
    const double *c, *s;
    if (sy) {
      c = cy + i0;
      s = sy + i0;
    } else {
      chunk_cos_sin(cy, i0, len, cos_sin, pc, ps);
      c = pc;
      s = ps;
    }
    const double *wi = w ? w + i0 : nullptr;
    if (len < kMixChunk) {
      for (int i = 0; i < kMixChunk; ++i) {
        const bool in = i < len;
        pc[i] = in ? c[i] : 1.0;
        ps[i] = in ? s[i] : 0.0;
        pw[i] = in ? (w ? wi[i] : 1.0) : 0.0;
      }
      c = pc;
      s = ps;
      wi = pw;
    }
    chunk_terms(c, s, kMixChunk, p, e, m, tot);
    if (wi) {
      for (int i = 0; i < kMixChunk; ++i) {
        scale[i] = wi[i] / tot[i];
        lli[i] = wi[i] * (m[i] + mix_log_ge1(tot[i]));
      }
    } else {
      for (int i = 0; i < kMixChunk; ++i) {
        scale[i] = 1.0 / tot[i];
        lli[i] = m[i] + mix_log_ge1(tot[i]);
      }
    }
    for (int i = 0; i < kMixChunk; i += kMixLanes)
      for (int l = 0; l < kMixLanes; ++l) llp[l] += lli[i + l];
    for (int j = 0; j < k; ++j) {
      const double *ej = e[j];
      double a0[kMixLanes], ac[kMixLanes], as[kMixLanes];
      for (int l = 0; l < kMixLanes; ++l) {
        a0[l] = part[0][j][l];
        ac[l] = part[1][j][l];
        as[l] = part[2][j][l];
      }
      for (int i = 0; i < kMixChunk; i += kMixLanes)
        for (int l = 0; l < kMixLanes; ++l) {
          const double r = ej[i + l] * scale[i + l];
          a0[l] += r;
          ac[l] += r * c[i + l];
          as[l] += r * s[i + l];
        }
      for (int l = 0; l < kMixLanes; ++l) {
        part[0][j][l] = a0[l];
        part[1][j][l] = ac[l];
        part[2][j][l] = as[l];
      }
    }
  }
  for (int q = 0; q < 3; ++q)
    for (int j = 0; j < k; ++j) acc[q * k + j] += lane_total(part[q][j]);
  acc[3 * k] += lane_total(llp);
}

// The block loop is built for the baseline and, where simd_dispatch.h has the
// AVX paths, for AVX2, where the compiler vectorises it twice as wide.
void block_sums_baseline_from(const double *cy, const double *sy, const double *w,
                              std::ptrdiff_t begin, std::ptrdiff_t end,
                              const MixParams &p, double *acc, CosSinFn cos_sin) {
  block_sums_body(cy, sy, w, begin, end, p, acc, cos_sin);
}

void block_sums_baseline(const double *cy, const double *sy, const double *w,
                         std::ptrdiff_t begin, std::ptrdiff_t end,
                         const MixParams &p, double *acc) {
  block_sums_baseline_from(cy, sy, w, begin, end, p, acc, nullptr);
}

#ifdef VANOMIR_SIMD_X86
VANOMIR_TARGET_BEGIN("avx2")
void block_sums_avx2_from(const double *cy, const double *sy, const double *w,
                          std::ptrdiff_t begin, std::ptrdiff_t end, const MixParams &p,
                          double *acc, CosSinFn cos_sin) {
  block_sums_body(cy, sy, w, begin, end, p, acc, cos_sin);
}
VANOMIR_TARGET_END

void block_sums_avx2(const double *cy, const double *sy, const double *w,
                     std::ptrdiff_t begin, std::ptrdiff_t end, const MixParams &p,
                     double *acc) {
  block_sums_avx2_from(cy, sy, w, begin, end, p, acc, nullptr);
}
#endif

}  // namespace

MixBlockSumsFn mix_block_sums_baseline() { return block_sums_baseline; }
MixBlockSumsFn mix_block_sums_avx2() {
#ifdef VANOMIR_SIMD_X86
  return block_sums_avx2;
#else
  return nullptr;
#endif
}

namespace {

// Every block, on every thread, takes the same branch: the features are read
// once.
void block_sums(const double *cy, const double *sy, const double *w,
                std::ptrdiff_t begin, std::ptrdiff_t end, const MixParams &p,
                double *acc, CosSinFn cos_sin) {
#ifdef VANOMIR_SIMD_X86
  if (vanomir::cpu_features().avx2)
    return block_sums_avx2_from(cy, sy, w, begin, end, p, acc, cos_sin);
#endif
  block_sums_baseline_from(cy, sy, w, begin, end, p, acc, cos_sin);
}

}  // namespace

MixStatus mix_estep_sums(const double *cy, const double *sy, const double *w,
                   std::ptrdiff_t n, const MixParams &p, int threads,
                   double *stats, Poll poll) {
  if (p.k < 1 || p.k > kMixMaxComponents) return MixStatus::TooManyComponents;
  const int width = 3 * p.k + 1;
  const Index nb = block_count(n, kMixBlock);
  std::vector<double> acc;
  try {
    acc.assign(static_cast<std::size_t>(nb) * width, 0.0);
  } catch (const std::bad_alloc &) {
    return MixStatus::NoMemory;
  }
  double *a = acc.data();
  const CosSinFn cos_sin = vec_kernels().cos_sin_each;
  if (parallel_block_for(
          n, kMixBlock, threads,
          [&](Index b, Index begin, Index end) {
            block_sums(cy, sy, w, begin, end, p, a + b * width, cos_sin);
          },
          poll))
    return MixStatus::Stopped;
  std::fill(stats, stats + width, 0.0);
  for (Index b = 0; b < nb; ++b)
    for (int q = 0; q < width; ++q) stats[q] += a[b * width + q];
  return MixStatus::Ok;
}

MixStatus mix_estep_posterior(const double *cy, const double *sy, std::ptrdiff_t n,
                        const MixParams &p, int threads, double *post,
                        Poll poll) {
  if (p.k < 1 || p.k > kMixMaxComponents) return MixStatus::TooManyComponents;
  const int k = p.k;
  const CosSinFn cos_sin = vec_kernels().cos_sin_each;
  const bool stopped = parallel_block_for(
      n, kMixBlock, threads,
      [&](Index, Index begin, Index end) {
        double e[kMixMaxComponents][kMixChunk];
        double m[kMixChunk], tot[kMixChunk], pc[kMixChunk], ps[kMixChunk];
        for (Index i0 = begin; i0 < end; i0 += kMixChunk) {
          const int len = static_cast<int>(std::min<Index>(kMixChunk, end - i0));
          if (sy) {
            chunk_terms(cy + i0, sy + i0, len, p, e, m, tot);
          } else {
            chunk_cos_sin(cy, i0, len, cos_sin, pc, ps);
            chunk_terms(pc, ps, len, p, e, m, tot);
          }
          for (int j = 0; j < k; ++j)
            for (int i = 0; i < len; ++i) post[i0 + i + j * n] = e[j][i] / tot[i];
        }
      },
      poll);
  return stopped ? MixStatus::Stopped : MixStatus::Ok;
}

namespace {

// The information sums of [begin, end), added into acc (the layout of
// mix_information_sums). Each chunk's sums are taken in kMixLanes running
// sums (as the E-step's, so that they vectorise in a fixed order), then
// added in chunk order. A short chunk is padded with zero weights.
inline __attribute__((always_inline)) void information_body(
    const double *cy, const double *sy, const double *w, std::ptrdiff_t begin,
    std::ptrdiff_t end, const MixParams &p, const double *prop, const double *a1,
    double *acc, CosSinFn cos_sin) {
  const int k = p.k, d = 3 * k;
  double e[kMixMaxComponents][kMixChunk];
  double sc[3 * kMixMaxComponents][kMixChunk];
  double m[kMixChunk], tot[kMixChunk], wt[kMixChunk], pc[kMixChunk], ps[kMixChunk];
  for (std::ptrdiff_t i0 = begin; i0 < end; i0 += kMixChunk) {
    const int len = static_cast<int>(std::min<std::ptrdiff_t>(kMixChunk, end - i0));
    if (sy) {
      for (int i = 0; i < kMixChunk; ++i) {
        const bool in = i < len;
        pc[i] = in ? cy[i0 + i] : 1.0;
        ps[i] = in ? sy[i0 + i] : 0.0;
      }
    } else {
      chunk_cos_sin(cy, i0, len, cos_sin, pc, ps);
    }
    for (int i = 0; i < kMixChunk; ++i) wt[i] = i < len ? (w ? w[i0 + i] : 1.0) : 0.0;
    chunk_terms(pc, ps, kMixChunk, p, e, m, tot);
    for (int i = 0; i < kMixChunk; ++i) tot[i] = 1.0 / tot[i];
    for (int j = 0; j < k; ++j) {
      const double cm = p.cmu[j], sm = p.smu[j], kap = p.kappa[j], a = a1[j];
      const double inv_p = 1.0 / prop[j];
      double l0[kMixLanes], l1[kMixLanes], l2[kMixLanes], l3[kMixLanes],
          l4[kMixLanes], l5[kMixLanes];
      for (int l = 0; l < kMixLanes; ++l)
        l0[l] = l1[l] = l2[l] = l3[l] = l4[l] = l5[l] = 0.0;
      double *sp = sc[j], *sm_ = sc[k + j], *sk = sc[2 * k + j];
      for (int i = 0; i < kMixChunk; i += kMixLanes)
#ifdef _OPENMP
#pragma omp simd
#endif
        for (int l = 0; l < kMixLanes; ++l) {
          const int q = i + l;
          const double r = e[j][q] * tot[q];
          const double co = pc[q] * cm + ps[q] * sm, si = ps[q] * cm - pc[q] * sm;
          const double wr = wt[q] * r;
          l0[l] += wr;
          l1[l] += wr * co;
          l2[l] += wr * si;
          l3[l] += wr * co * co;
          l4[l] += wr * si * co;
          l5[l] += wr * si * si;
          sp[q] = r * inv_p;
          sm_[q] = r * kap * si;
          sk[q] = r * (co - a);
        }
      acc[j] += lane_total(l0);
      acc[k + j] += lane_total(l1);
      acc[2 * k + j] += lane_total(l2);
      acc[3 * k + j] += lane_total(l3);
      acc[4 * k + j] += lane_total(l4);
      acc[5 * k + j] += lane_total(l5);
    }
    double *tri = acc + 6 * k;
    for (int a = 0; a < d; ++a) {
      double wa[kMixChunk];
      for (int i = 0; i < kMixChunk; ++i) wa[i] = wt[i] * sc[a][i];
      // Four pairs at a time share the loads of wa; each pair keeps its own
      // lanes, so the order of its sums is that of one pair alone.
      int b = a;
      for (; b + 4 <= d; b += 4) {
        const double *s0 = sc[b], *s1 = sc[b + 1], *s2 = sc[b + 2], *s3 = sc[b + 3];
        double t0[kMixLanes], t1[kMixLanes], t2[kMixLanes], t3[kMixLanes];
        for (int l = 0; l < kMixLanes; ++l) t0[l] = t1[l] = t2[l] = t3[l] = 0.0;
        for (int i = 0; i < kMixChunk; i += kMixLanes)
#ifdef _OPENMP
#pragma omp simd
#endif
          for (int l = 0; l < kMixLanes; ++l) {
            const double x = wa[i + l];
            t0[l] += x * s0[i + l];
            t1[l] += x * s1[i + l];
            t2[l] += x * s2[i + l];
            t3[l] += x * s3[i + l];
          }
        tri[0] += lane_total(t0);
        tri[1] += lane_total(t1);
        tri[2] += lane_total(t2);
        tri[3] += lane_total(t3);
        tri += 4;
      }
      for (; b < d; ++b) {
        const double *sb = sc[b];
        double t[kMixLanes];
        for (int l = 0; l < kMixLanes; ++l) t[l] = 0.0;
        for (int i = 0; i < kMixChunk; i += kMixLanes)
#ifdef _OPENMP
#pragma omp simd
#endif
          for (int l = 0; l < kMixLanes; ++l) t[l] += wa[i + l] * sb[i + l];
        *tri++ += lane_total(t);
      }
    }
  }
}

void information_baseline(const double *cy, const double *sy, const double *w,
                          std::ptrdiff_t begin, std::ptrdiff_t end,
                          const MixParams &p, const double *prop,
                          const double *a1, double *acc, CosSinFn cos_sin) {
  information_body(cy, sy, w, begin, end, p, prop, a1, acc, cos_sin);
}

#ifdef VANOMIR_SIMD_X86
VANOMIR_TARGET_BEGIN("avx2")
void information_avx2(const double *cy, const double *sy, const double *w,
                      std::ptrdiff_t begin, std::ptrdiff_t end, const MixParams &p,
                      const double *prop, const double *a1, double *acc, CosSinFn cos_sin) {
  information_body(cy, sy, w, begin, end, p, prop, a1, acc, cos_sin);
}
VANOMIR_TARGET_END
#endif

void information_piece(const double *cy, const double *sy, const double *w,
                       std::ptrdiff_t begin, std::ptrdiff_t end, const MixParams &p,
                       const double *prop, const double *a1, double *acc,
                       CosSinFn cos_sin) {
#ifdef VANOMIR_SIMD_X86
  if (vanomir::cpu_features().avx2)
    return information_avx2(cy, sy, w, begin, end, p, prop, a1, acc, cos_sin);
#endif
  information_baseline(cy, sy, w, begin, end, p, prop, a1, acc, cos_sin);
}

}  // namespace

MixStatus mix_information_sums(const double *cy, const double *sy, const double *w,
                               std::ptrdiff_t n, const MixParams &p,
                               const double *prop, const double *a1, int threads,
                               double *out, Poll poll) {
  if (p.k < 1 || p.k > kMixMaxComponents) return MixStatus::TooManyComponents;
  const Index width = mix_information_width(p.k);
  // Blocks grow with the number of sums kept per block, so that the blocks'
  // partial sums stay a small fraction of the data whatever k is.
  const Index block = kMixBlock * std::max<Index>(1, (width + 63) / 64);
  const Index nb = block_count(n, block);
  std::vector<double> acc;
  try {
    acc.assign(static_cast<std::size_t>(nb) * static_cast<std::size_t>(width), 0.0);
  } catch (const std::bad_alloc &) {
    return MixStatus::NoMemory;
  }
  double *a = acc.data();
  const CosSinFn cos_sin = vec_kernels().cos_sin_each;
  if (parallel_block_for(
          n, block, threads,
          [&](Index b, Index begin, Index end) {
            information_piece(cy, sy, w, begin, end, p, prop, a1, a + b * width,
                              cos_sin);
          },
          poll))
    return MixStatus::Stopped;
  std::fill(out, out + width, 0.0);
  for (Index b = 0; b < nb; ++b)
    for (Index q = 0; q < width; ++q) out[q] += a[b * width + q];
  return MixStatus::Ok;
}

}  // namespace vanomir
