#include "dist_vm_draws.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "frame_team.h"
#include "dist_vm_draw_batch.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vanomir {

namespace {
// The longest concentration vector whose sampler constants are tabled.
constexpr std::ptrdiff_t kDrawTableMax = 65536;
}  // namespace

BestFisher best_fisher(double kappa) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (!(kappa >= 0.0)) return BestFisher{BestFisher::Kind::Invalid, nan, nan, nan, nan};
  if (kappa == 0.0) return BestFisher{BestFisher::Kind::Uniform, 0.0, 0.0, 0.0, 0.0};
  if (std::isinf(kappa)) return BestFisher{BestFisher::Kind::PointMass, 0.0, 0.0, 0.0, 0.0};
  // tau = 1 + sqrt(1 + 4 kappa^2), rho = (tau - sqrt(2 tau)) / (2 kappa),
  // r = (1 + rho^2) / (2 rho). 1 - rho and r - 1 are formed without
  // cancellation: with s = sqrt(1 + 4 kappa^2), s - 2 kappa = 1/(s + 2 kappa).
  double R, rm1;
  const double sq = std::sqrt(kappa);
  if (kappa <= 1.0) {
    const double s = std::sqrt(1.0 + 4.0 * kappa * kappa);
    const double tau = 1.0 + s;
    const double root = std::sqrt(2.0 * tau);
    const double rho = 2.0 * kappa / (tau + root);
    const double omr = (1.0 + 1.0 / (s + 2.0 * kappa) + root) / (tau + root);
    rm1 = omr * omr / (2.0 * rho);
    // Concentration so small that the envelope is flat in double precision.
    if (!std::isfinite(rm1)) return BestFisher{BestFisher::Kind::Uniform, 0.0, 0.0, 0.0, 0.0};
    R = kappa * rm1;
  } else {
    // The same, divided by kappa (s, tau, sqrt(2 tau)) or multiplied by
    // sqrt(kappa) (1 - rho), so that nothing overflows up to DBL_MAX.
    const double ik = 1.0 / kappa;
    const double sp = std::hypot(2.0, ik);  // s / kappa
    const double tk = ik + sp;              // tau / kappa
    const double rk = std::sqrt(2.0 * tk);  // sqrt(2 tau) / sqrt(kappa)
    const double t = tk + rk / sq;          // (tau + sqrt(2 tau)) / kappa
    const double rho = 2.0 / t;
    const double m = (1.0 / sq + (1.0 / sq) / (kappa * (sp + 2.0)) + rk) / t;
    R = m * m / (2.0 * rho);
    rm1 = R / kappa;
  }
  return BestFisher{BestFisher::Kind::Reject, R, rm1, std::sqrt(R) / sq,
                    std::sqrt(2.0 + rm1)};
}

double reduce_direction(double mu) {
  if (mu >= -M_PI && mu <= M_PI) return mu;
  if (!std::isfinite(mu)) return std::numeric_limits<double>::quiet_NaN();
  return std::atan2(std::sin(mu), std::cos(mu));
}

namespace {

// An angle uniform on [-pi, pi), exactly: pi times a multiple of 2^-52. It
// takes a candidate's place in the stream.
inline double uniform_angle(CandidateStream &g) {
  std::uint64_t w0, w1, w2;
  g.next(w0, w1, w2);
  return wrap_near(0.0, (2.0 * uniform_co(w0) - 1.0) * M_PI);
}

inline double draw_one(const BestFisher &c, double mu, CandidateStream &g) {
  switch (c.kind) {
    case BestFisher::Kind::Reject:
      return wrap_near(mu, bf_deviate(c, g));
    case BestFisher::Kind::Uniform:
      return uniform_angle(g);
    case BestFisher::Kind::PointMass:
      return wrap_near(mu, 0.0);
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace

void vm_draw_blocks(std::ptrdiff_t begin, std::ptrdiff_t end,
                    const double *mu, std::ptrdiff_t n_mu,
                    const double *kappa, std::ptrdiff_t n_kappa,
                    std::uint64_t seed, double *out, RejectBlockFn kernel) {
  if (n_mu == 1 && n_kappa == 1) {
    // One parameter pair: the constants once, a tight loop per block.
    const double m = mu[0], k = kappa[0];
    if (std::isnan(m) || std::isnan(k)) {
      std::fill(out + begin, out + end, m + k);
      return;
    }
    const double mr = reduce_direction(m);
    const BestFisher c = best_fisher(k);
    // An infinite mu, a negative kappa: NaN, as rnorm(1, Inf) gives. Left to
    // the loop below, a NaN mu would reach wrap_near, which maps what is not
    // in [-pi, pi) to -pi.
    if (std::isnan(mr) || c.kind == BestFisher::Kind::Invalid) {
      std::fill(out + begin, out + end, std::numeric_limits<double>::quiet_NaN());
      return;
    }
    const RejectBlockFn reject_block = kernel ? kernel : reject_block_kernel();
    for (std::ptrdiff_t b0 = begin; b0 < end; b0 += kBlockDraws) {
      const std::ptrdiff_t b1 = std::min(end, b0 + kBlockDraws);
      CandidateStream g(seed, std::uint64_t(b0 / kBlockDraws));
      if (c.kind == BestFisher::Kind::Reject) {
        reject_block(c, mr, g, out + b0, b1 - b0);
      } else {
        for (std::ptrdiff_t i = b0; i < b1; ++i) out[i] = draw_one(c, mr, g);
      }
    }
    return;
  }
  vm_draw_blocks(begin, end, DrawParams{mu, n_mu, kappa, n_kappa, nullptr},
                 seed, out, param_block_kernel());
}

void vm_draw_blocks(std::ptrdiff_t begin, std::ptrdiff_t end,
                    const DrawParams &p, std::uint64_t seed, double *out,
                    ParamBlockFn kernel) {
  for (std::ptrdiff_t b0 = begin; b0 < end; b0 += kBlockDraws) {
    const std::ptrdiff_t b1 = std::min(end, b0 + kBlockDraws);
    CandidateStream g(seed, std::uint64_t(b0 / kBlockDraws));
    kernel(p, b0, g, out + b0, b1 - b0);
  }
}

namespace {
// SSE2 where the compiler targets it (always on x86-64); elsewhere the C
// library's sqrt.
struct BaselineLanes {
  static constexpr int kBytes = 16;  // the generator state's vectors
  static void sqrt(double *v, int n) {
#ifdef __SSE2__
    int i = 0;
    for (; n - i >= 2; i += 2) _mm_storeu_pd(v + i, _mm_sqrt_pd(_mm_loadu_pd(v + i)));
    for (; i < n; ++i) _mm_store_sd(v + i, _mm_sqrt_sd(_mm_setzero_pd(), _mm_load_sd(v + i)));
#else
    for (int i = 0; i < n; ++i) v[i] = std::sqrt(v[i]);
#endif
  }
};
}  // namespace

RejectBlockFn reject_block_baseline() { return DrawBatch<BaselineLanes>::reject_block; }
ParamBlockFn param_block_baseline() { return DrawBatch<BaselineLanes>::param_block; }

ParamBlockFn param_block_kernel() {
#ifdef VANOMIR_SIMD_X86
  if (cpu_features().avx2) return param_block_avx2();
#endif
  return param_block_baseline();
}

RejectBlockFn reject_block_kernel() {
#ifdef VANOMIR_SIMD_X86
  if (cpu_features().avx2) return reject_block_avx2();
#endif
  return reject_block_baseline();
}

bool vm_draw(std::ptrdiff_t n, const double *mu, std::ptrdiff_t n_mu,
             const double *kappa, std::ptrdiff_t n_kappa, std::uint64_t seed,
             int threads, double *out, Poll poll) {
  // The frame hands a block to the body whole when it is no longer than the
  // frame's chunk, so each body call starts a block's stream.
  static_assert(kBlockDraws <= kPollChunk, "a block must be one chunk");
  advise_huge_pages(out, sizeof(double) * static_cast<std::size_t>(n));
  if (n_mu == 1 && n_kappa == 1) {
    const RejectBlockFn kernel = reject_block_kernel();
    return parallel_block_for(
        n, kBlockDraws, threads,
        [&](Index, Index begin, Index end) {
          vm_draw_blocks(begin, end, mu, n_mu, kappa, n_kappa, seed, out, kernel);
        },
        poll);
  }
  // Concentrations recycled over the draws: their constants once per call,
  // not once per draw where consecutive draws differ. The table holds five
  // numbers per concentration, so it is kept for parameters shorter than
  // the draws and of bounded length (at most 2.6 MB); longer ones form the
  // constants per run of equal values.
  std::unique_ptr<BestFisher[]> table;
  if (n_kappa > 1 && n_kappa < n && n_kappa <= kDrawTableMax) {
    table.reset(new (std::nothrow) BestFisher[std::size_t(n_kappa)]);
    if (table) {
      BestFisher *t = table.get();
      const bool stopped = parallel_blocks(
          n_kappa, threads,
          [&](Index begin, Index end) {
            for (Index j = begin; j < end; ++j) t[j] = best_fisher(kappa[j]);
          },
          poll);
      if (stopped) return true;
    }
  }
  const DrawParams p{mu, n_mu, kappa, n_kappa, table.get()};
  const ParamBlockFn kernel = param_block_kernel();
  return parallel_block_for(
      n, kBlockDraws, threads,
      [&](Index, Index begin, Index end) {
        vm_draw_blocks(begin, end, p, seed, out, kernel);
      },
      poll);
}

}  // namespace vanomir
