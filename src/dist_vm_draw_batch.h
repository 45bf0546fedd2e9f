// The rejection loop of one block by batches of candidates, written once and
// compiled for each instruction set (dist_vm_draws.cpp for the baseline,
// simd_vm_draws_avx2.cpp under its target selection; the Lanes type keeps the
// two apart).
// Include after dist_vm_draws.h, whose helpers it inlines.
//
// A batch takes its candidates' results from the lanes, then runs the
// candidates' arithmetic and the logarithm-free test on all of them, packs
// the accepted ones to the front, and forms their angles: loops without
// branches that the compiler vectorises. The logarithm is taken only for the
// rare candidate the bound leaves undecided. Candidates are taken in the
// order of CandidateStream and the accepted ones kept in order, so the draws
// are those of bf_deviate, one after another, on any instruction set: every
// step is IEEE arithmetic (no contraction into fused operations), which
// rounds the same in a vector lane as in a scalar register.
#ifndef VANOMIR_DIST_VM_DRAW_BATCH_H
#define VANOMIR_DIST_VM_DRAW_BATCH_H


#include "dist_vm_draws.h"

namespace vanomir {

// Lanes: a type with sqrt(double *v, int n), v[i] = sqrt(v[i]) for i < n
// rounded as std::sqrt (the C library's sqrt may set errno, which keeps the
// compiler from vectorising it).
template <class Lanes>
struct DrawBatch {
  static constexpr int K = 128;  // candidates per batch, whole groups of lanes

  static void reject_block(const BestFisher &c, double mu, CandidateStream &g,
                           double *out, std::ptrdiff_t m) {
    alignas(64) std::uint64_t w0[K], w1[K], w2[K];
    alignas(64) double x[K], y[K], inv_D[K];
    alignas(64) unsigned char q[K];
    std::ptrdiff_t done = 0;
    while (done < m) {
      // About 1.3 candidates per draw at kappa = 2: near the block's end a
      // smaller batch wastes fewer results. Which results a candidate takes
      // does not depend on the batch size.
      const std::ptrdiff_t want = 2 * (m - done) + kLanes;
      const int n = want >= K ? K : int(want / kLanes) * kLanes;
      g.template take<Lanes::kBytes>(w0, w1, w2, n);
#ifdef _OPENMP
#pragma omp simd
#endif
      for (int j = 0; j < n; ++j) {
        const Candidate k = bf_candidate(c, w0[j], w1[j], w2[j]);
        x[j] = k.x;
        y[j] = k.y;
        inv_D[j] = k.inv_D;
        q[j] = static_cast<unsigned char>(int(k.inside) * bf_squeeze(k.c, k.u));
      }
      // The accepted candidates, in order, packed to the front.
      int a = 0;
      for (int j = 0; j < n; ++j) {
        // 3 accepts, 0 rejects, without a branch the processor would guess
        // wrong half the time; 2 (about one in 10^6) takes the logarithm.
        int accept = q[j] & 1;
        if (q[j] == 2) {
          const Candidate k = bf_candidate(c, w0[j], w1[j], w2[j]);
          accept = bf_exact(k.c, k.u);
        }
        x[a] = x[j];
        y[a] = y[j];
        inv_D[a] = inv_D[j];
        a += accept;
      }
      if (a > m - done) a = int(m - done);
      double *o = out + done;
      const double srm = c.sqrt_rm1, srp = c.sqrt_rp1;
      Lanes::sqrt(inv_D, a);
#ifdef _OPENMP
#pragma omp simd
#endif
      for (int i = 0; i < a; ++i)
        o[i] = wrap_near(mu, bf_angle(x[i], y[i], inv_D[i], srm, srp));
      done += a;
    }
  }
};

}  // namespace vanomir

#endif
