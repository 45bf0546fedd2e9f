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


#include <algorithm>
#include <limits>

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

  // Draws with a parameter pair each, in sub-batches of S draws: first each
  // draw's constants (from the call's table, or formed here once per run of
  // equal concentrations), then the candidates handed out in draw order --
  // the only sequential step, a few operations per candidate, and the
  // candidates outside the disc skipped without arithmetic -- then the
  // accepted candidates' angles in one vector loop. Every draw takes the
  // candidates, decisions and arithmetic of bf_deviate and draw_one, so the
  // draws are those of the single-pair loops wherever the parameters repeat.
  static constexpr int S = 256;

  // The pool keeps, beside the candidates in stream order, the ones inside
  // the disc packed to the front (their uniforms and positions) and, for each
  // position, how many inside candidates precede it: the rejection loop
  // below walks the packed list, the uniform draws the stream itself.
  static constexpr int W = 8;  // candidates tried at once, one per draw
  struct Pool {
    alignas(64) std::uint64_t w0[K], w1[K], w2[K];
    alignas(64) double p0[K + W], p1[K + W], p2[K + W];  // x, y, u
    alignas(64) unsigned char inside[K];
    short at[K], rank[K + 1];
    int pos = K, packed = 0;
    void refill(CandidateStream &g) {
      g.template take<Lanes::kBytes>(w0, w1, w2, K);
#ifdef _OPENMP
#pragma omp simd
#endif
      for (int j = 0; j < K; ++j) {
        const double x = uniform_sym(w0[j]), y = uniform_sym(w1[j]);
        inside[j] = static_cast<unsigned char>(x * x + y * y < 1.0);
      }
      int a = 0;
      for (int j = 0; j < K; ++j) {
        rank[j] = short(a);
        p0[a] = uniform_sym(w0[j]);
        p1[a] = uniform_sym(w1[j]);
        p2[a] = uniform_oo(w2[j]);
        at[a] = short(j);
        a += inside[j];
      }
      rank[K] = short(a);
      // Padding that the fixed-width loop may read past the last one.
      for (int j = a; j < a + W; ++j) p0[j] = p1[j] = p2[j] = 0.5;
      packed = a;
      pos = 0;
    }
  };

  static void param_block(const DrawParams &p, std::ptrdiff_t b0,
                          CandidateStream &g, double *out, std::ptrdiff_t m) {
    alignas(64) double R[S + W], rm1[S + W], srm[S + W], srp[S + W], mr[S], x[S], y[S], inv_D[S];
    alignas(64) unsigned char kind[S];
    short run[S + 1];
    // The vector loop below may read a few draws past the sub-batch's end.
    std::fill(R, R + S + W, 0.0);
    std::fill(rm1, rm1 + S + W, 0.0);
    std::fill(srm, srm + S + W, 0.0);
    std::fill(srp, srp + S + W, 0.0);
    Pool pool;
    std::ptrdiff_t im = b0 % p.n_mu, ik = b0 % p.n_kappa;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double k_last = nan, m_last = nan, mr_last = nan;
    BestFisher c_last = best_fisher(nan);
    for (std::ptrdiff_t s0 = 0; s0 < m; s0 += S) {
      const int len = m - s0 < S ? int(m - s0) : S;
      double *o = out + s0;
      // 0: drawn by rejection; 1: uniform; 2: decided here (no candidate).
      for (int j = 0; j < len; ++j) {
        const double mu = p.mu[im], k = p.kappa[ik];
        const std::ptrdiff_t jk = ik;
        if (++im == p.n_mu) im = 0;
        if (++ik == p.n_kappa) ik = 0;
        R[j] = rm1[j] = srm[j] = srp[j] = mr[j] = x[j] = y[j] = 0.0;
        inv_D[j] = 1.0;
        kind[j] = 2;
        if (std::isnan(mu) || std::isnan(k)) {
          o[j] = mu + k;
          continue;
        }
        if (!(mu == m_last)) {
          mr_last = reduce_direction(mu);
          m_last = mu;
        }
        const BestFisher *c = &c_last;
        if (p.table) {
          c = p.table + jk;
        } else if (!(k == k_last)) {
          c_last = best_fisher(k);
          k_last = k;
        }
        if (std::isnan(mr_last) || c->kind == BestFisher::Kind::Invalid) {
          o[j] = nan;
        } else if (c->kind == BestFisher::Kind::PointMass) {
          o[j] = wrap_near(mr_last, 0.0);
        } else if (c->kind == BestFisher::Kind::Uniform) {
          kind[j] = 1;
        } else {
          kind[j] = 0;
          R[j] = c->R;
          rm1[j] = c->rm1;
          srm[j] = c->sqrt_rm1;
          srp[j] = c->sqrt_rp1;
          mr[j] = mr_last;
        }
      }
      // Candidates to draws, in stream order. A run of rejection draws is
      // taken W at a time on the guess that each accepts the next inside
      // candidate: the W tests run as one vector loop, and the leading
      // accepted ones are kept; at the first rejection that draw goes on
      // from the next candidate. Each draw thus meets the candidates it
      // meets one at a time, with the same arithmetic.
      // run[j]: the rejection draws from j on before another kind or the end.
      run[len] = 0;
      for (int i = len - 1; i >= 0; --i) run[i] = kind[i] == 0 ? run[i + 1] + 1 : 0;
      int j = 0;
      while (j < len) {
        if (kind[j] == 2) {
          ++j;
          continue;
        }
        if (pool.pos == K) pool.refill(g);
        if (kind[j] == 1) {
          // A uniform angle takes a candidate's place, inside or not.
          const int q = pool.pos++;
          o[j] = wrap_near(0.0, (2.0 * uniform_co(pool.w0[q]) - 1.0) * M_PI);
          ++j;
          continue;
        }
        const int pp = pool.rank[pool.pos];
        const int avail = pool.packed - pp;
        if (avail == 0) {
          pool.pos = K;
          continue;
        }
        int v = avail < W ? avail : W;
        if (v > run[j]) v = run[j];
        // bf_candidate_xyu's arithmetic, written out so that it vectorises.
        alignas(64) double cD[W];
        // Outcomes as wide as the doubles, so that the few lanes vectorise.
        alignas(64) std::int64_t t[W];
        const double *px = pool.p0 + pp, *py = pool.p1 + pp, *pu = pool.p2 + pp;
        const double *pR = R + j, *pm = rm1 + j;
#ifdef _OPENMP
#pragma omp simd
#endif
        for (int i = 0; i < v; ++i) {
          const double xi = px[i], yi = py[i];
          const double si = xi * xi + yi * yi;
          const double di = 1.0 / (pm[i] * si + 2.0 * (xi * xi));
          const double ci = pR[i] + 2.0 * pR[i] * (yi * yi) * di;
          cD[i] = di;
          t[i] = bf_squeeze(ci, pu[i]);
        }
        int i = 0;
        for (; i < v; ++i) {
          bool ok = t[i] == 3;
          if (t[i] == 2) {
            const Candidate cd =
                bf_candidate_xyu(R[j + i], rm1[j + i], pool.p0[pp + i], pool.p1[pp + i],
                                 pool.p2[pp + i]);
            ok = bf_exact(cd.c, cd.u);
          }
          if (!ok) break;
          x[j + i] = px[i];
          y[j + i] = py[i];
          inv_D[j + i] = cD[i];
        }
        // Draws j .. j+i-1 are done; a rejection also uses up its candidate.
        const int used = i < v ? i + 1 : i;
        pool.pos = pool.at[pp + used - 1] + 1;
        j += i;
      }
      Lanes::sqrt(inv_D, len);
#ifdef _OPENMP
#pragma omp simd
#endif
      for (int j = 0; j < len; ++j) {
        const double v = wrap_near(mr[j], bf_angle(x[j], y[j], inv_D[j], srm[j], srp[j]));
        o[j] = kind[j] == 0 ? v : o[j];
      }
    }
  }
};

}  // namespace vanomir

#endif
