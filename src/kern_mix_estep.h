// E-step of the von Mises mixture EM over raw arrays, free of R types so that
// native tests can drive it. `threads` is a team size from team_threads();
// with a poll, the master thread calls it between pieces of the pass and
// the E-step stops early, returning MixStatus::Stopped, when it returns true.
#ifndef VANOMIR_KERN_MIX_ESTEP_H
#define VANOMIR_KERN_MIX_ESTEP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame_index.h"
#include "num_exp.h"

namespace vanomir {

// The most components one call handles: a chunk's log-densities live in a
// stack array of kMixMaxComponents x kMixChunk doubles (32 KiB).
constexpr int kMixMaxComponents = 64;
constexpr int kMixChunk = 64;

// Observations per reduction block (fewer than the frame's poll chunk, so a
// block is summed in one piece). Each block is summed in a fixed order and
// the blocks are added in block order, so sums do not depend on how blocks
// are spread over threads.
constexpr std::ptrdiff_t kMixBlock = 2048;

// Component j's weighted log-density at angle y is
//   b[j] + kappa[j] * (cos(y) cmu[j] + sin(y) smu[j] - 1),
// b[j] = log(prop[j]) - log(2 pi) - log(I0(kappa[j]) exp(-kappa[j])).
// The angles enter through their cosines cy and sines sy; or, with sy
// null, cy holds the angles themselves and each chunk of them takes its
// cosines and sines from the vector routine of simd_kernels.h as it is
// read, so that no two arrays of n cosines and sines are kept. Every
// routine below takes either form.
struct MixParams {
  int k;
  const double *b;
  const double *kappa;
  const double *cmu;
  const double *smu;
};

enum class MixStatus { Ok, NoMemory, TooManyComponents, Stopped };

// Weighted sufficient statistics of the posteriors r[i, j] into
// stats[0 .. 3k]: sum w r (k values), sum w r cos y (k), sum w r sin y (k),
// then the log-likelihood sum w log sum_j exp(l_j). w may be null (all 1).
// Bit-identical for every thread count.
MixStatus mix_estep_sums(const double *cy, const double *sy, const double *w,
                   std::ptrdiff_t n, const MixParams &p, int threads,
                   double *stats, Poll poll = Poll{});

// The block loop of mix_estep_sums for one instruction set: the sums of
// [begin, end), at most a block, added into acc[0 .. 3k]. The AVX2 loop
// (where simd_dispatch.h builds it) runs on CPUs that have AVX2 only; both
// give the same bits.
using MixBlockSumsFn = void (*)(const double *cy, const double *sy, const double *w,
                                std::ptrdiff_t begin, std::ptrdiff_t end,
                                const MixParams &p, double *acc);
MixBlockSumsFn mix_block_sums_baseline();
MixBlockSumsFn mix_block_sums_avx2();  // null where there is no AVX2 loop

// Posterior probabilities r[i, j] into post[i + j n] (column-major n x k).
MixStatus mix_estep_posterior(const double *cy, const double *sy, std::ptrdiff_t n,
                        const MixParams &p, int threads, double *post,
                        Poll poll = Poll{});

// The sums the observed information of the log-likelihood is built from, in
// one pass. With r[i, j] the posteriors, co = cos(y - mu_j), si =
// sin(y - mu_j), the per-component sums go to out[q k + j] for q = 0 .. 5:
// sum w r, sum w r co, sum w r si, sum w r co^2, sum w r si co, sum w r si^2.
// Then the upper triangle, row by row, of sum w a a' over the 3k-vector
// a = (r_j / prop_j, r_j kappa_j si_j, r_j (co_j - a1_j)), the angle's score
// in (prop, mu, kappa) with the proportions taken free: 3k (3k + 1) / 2
// values. a1[j] = A1(kappa_j). Bit-identical for every thread count.
MixStatus mix_information_sums(const double *cy, const double *sy, const double *w,
                               std::ptrdiff_t n, const MixParams &p,
                               const double *prop, const double *a1, int threads,
                               double *out, Poll poll = Poll{});

// The length of mix_information_sums' output for k components.
inline std::ptrdiff_t mix_information_width(int k) {
  const std::ptrdiff_t d = 3 * static_cast<std::ptrdiff_t>(k);
  return 6 * static_cast<std::ptrdiff_t>(k) + d * (d + 1) / 2;
}

// exp(x) for x <= 0, within 2 ulp of the exact value; 0 below -708 (where
// a term is below 1e-307 of the largest, which is 1). Plain arithmetic and
// bit operations, so that the compiler vectorises the loops that call it:
// the C library's exp, called once per observation and component, would
// cost most of an E-step.
inline double mix_exp_nonpos(double x) {
  const double keep = x >= -708.0 ? 1.0 : 0.0;
  x = x >= -708.0 ? x : -708.0;
  // x = n ln2 + r, |r| <= ln2 / 2 (num_exp.h).
  const vanomir::ExpReduced red = vanomir::exp_reduce(x);
  const double r = red.r;
  // Taylor polynomial of degree 13 (truncation error below 5e-18 there),
  // by Estrin's scheme: a few levels of independent products instead of
  // Horner's chain of 13, which the processor would wait on.
  const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const double q0 = 1.0 + r, q1 = 0.5 + r * (1.0 / 6.0),
               q2 = 1.0 / 24.0 + r * (1.0 / 120.0),
               q3 = 1.0 / 720.0 + r * (1.0 / 5040.0),
               q4 = 1.0 / 40320.0 + r * (1.0 / 362880.0),
               q5 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0),
               q6 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  const double s0 = q0 + r2 * q1, s1 = q2 + r2 * q3, s2 = q4 + r2 * q5;
  const double pl = (s0 + r4 * s1) + r8 * (s2 + r4 * q6);
  return pl * vanomir::exp_pow2(red.t) * keep;  // n is in [-1022, 0]
}

// log(x) for x in [1, 2^1023), within 2 ulp: x = 2^e m with m in
// [sqrt(1/2), sqrt(2)), log m = 2 atanh((m - 1) / (m + 1)) by its series.
// Vectorisable, as mix_exp_nonpos.
inline double mix_log_ge1(double x) {
  std::uint64_t xb;
  std::memcpy(&xb, &x, sizeof xb);
  std::int64_t e = static_cast<std::int64_t>((xb >> 52) & 0x7ff) - 1023;
  std::uint64_t mb = (xb & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
  double m;
  std::memcpy(&m, &mb, sizeof m);
  const bool big = m > 1.4142135623730951;
  m = big ? m * 0.5 : m;
  e = big ? e + 1 : e;
  const double s = (m - 1.0) / (m + 1.0);
  const double z = s * s;
  // sum_{j=0}^{10} z^j / (2j + 3): z <= 0.0295, so the rest is below 1e-18.
  // Estrin's scheme, as in mix_exp_nonpos.
  const double z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
  const double a0 = 1.0 / 3.0 + z * (1.0 / 5.0), a1 = 1.0 / 7.0 + z * (1.0 / 9.0),
               a2 = 1.0 / 11.0 + z * (1.0 / 13.0),
               a3 = 1.0 / 15.0 + z * (1.0 / 17.0),
               a4 = 1.0 / 19.0 + z * (1.0 / 21.0);
  const double pl = (a0 + z2 * a1) + z4 * (a2 + z2 * a3) +
                    z8 * (a4 + z2 * (1.0 / 23.0));
  // e is in [0, 1024): its double from the bits of 2^52 + e, which
  // vectorises where a 64-bit integer conversion does not.
  const std::uint64_t edb = 0x4330000000000000ULL | static_cast<std::uint64_t>(e);
  double ed;
  std::memcpy(&ed, &edb, sizeof ed);
  ed -= 4503599627370496.0;
  const double logm = 2.0 * s + 2.0 * s * z * pl;
  return ed * vanomir::kLn2Hi + (ed * vanomir::kLn2Lo + logm);
}

}  // namespace vanomir

#endif
