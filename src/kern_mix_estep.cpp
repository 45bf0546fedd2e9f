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

// The sums of [begin, end), a block or a piece of one, added into
// acc[0 .. 3k], chunk by chunk. A chunk shorter than
// kMixChunk (the block's tail) is copied and padded with zero weights, so
// every chunk runs the same loops.
inline __attribute__((always_inline)) void block_sums_body(
    const double *cy, const double *sy, const double *w, std::ptrdiff_t begin,
    std::ptrdiff_t end, const MixParams &p, double *acc) {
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
    const double *c = cy + i0, *s = sy + i0;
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
void block_sums_baseline(const double *cy, const double *sy, const double *w,
                         std::ptrdiff_t begin, std::ptrdiff_t end,
                         const MixParams &p, double *acc) {
  block_sums_body(cy, sy, w, begin, end, p, acc);
}

#ifdef VANOMIR_SIMD_X86
VANOMIR_TARGET_BEGIN("avx2")
void block_sums_avx2(const double *cy, const double *sy, const double *w,
                     std::ptrdiff_t begin, std::ptrdiff_t end, const MixParams &p,
                     double *acc) {
  block_sums_body(cy, sy, w, begin, end, p, acc);
}
VANOMIR_TARGET_END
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
                double *acc) {
#ifdef VANOMIR_SIMD_X86
  if (vanomir::cpu_features().avx2) return block_sums_avx2(cy, sy, w, begin, end, p, acc);
#endif
  block_sums_baseline(cy, sy, w, begin, end, p, acc);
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
  if (parallel_block_for(
          n, kMixBlock, threads,
          [&](Index b, Index begin, Index end) {
            block_sums(cy, sy, w, begin, end, p, a + b * width);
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
  const bool stopped = parallel_block_for(
      n, kMixBlock, threads,
      [&](Index, Index begin, Index end) {
        double e[kMixMaxComponents][kMixChunk];
        double m[kMixChunk], tot[kMixChunk];
        for (Index i0 = begin; i0 < end; i0 += kMixChunk) {
          const int len = static_cast<int>(std::min<Index>(kMixChunk, end - i0));
          chunk_terms(cy + i0, sy + i0, len, p, e, m, tot);
          for (int j = 0; j < k; ++j)
            for (int i = 0; i < len; ++i) post[i0 + i + j * n] = e[j][i] / tot[i];
        }
      },
      poll);
  return stopped ? MixStatus::Stopped : MixStatus::Ok;
}

}  // namespace vanomir
