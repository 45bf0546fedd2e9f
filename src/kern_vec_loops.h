// The kernels' per-observation arithmetic and block loops, written once for
// any vector width. A translation unit includes this after choosing its
// instruction set, with a lane type I that provides the vector type V, its
// width W, and load, store, set1, add, sub, mul, cos, sin and exp.
//
// Per observation, with d = y - mu:
//   log-density ((-2 sin(d/2)) sin(d/2)) kappa + c, density its exp;
//   score s1 = sin(d) * b, s2 = (cos(d) - a) * kappa,
// in that order, so results are those of the formula evaluated one at a time
// with the same cos, sin and exp.
#ifndef VANOMIR_KERN_VEC_LOOPS_H
#define VANOMIR_KERN_VEC_LOOPS_H

#include "kern_resultant_loops.h"
#include "simd_kernels.h"

namespace vanomir {

template <class I>
struct VecLoops {
  using V = typename I::V;
  static constexpr int W = I::W;
  // Observations are taken C at a time, U vectors: the vector routines are
  // calls too long for the processor to overlap one with the next when each
  // waits for the one before, so a chunk's cosines go first, all together,
  // then its exponentials.
  static constexpr int C = 32;
  static constexpr int U = C / W;
  // Summed loops keep eight partial sums in all, so that the additions do not
  // form one long chain.
  static constexpr int A = W >= 8 ? 1 : 8 / W;
  static_assert(C % W == 0 && U % A == 0, "chunks must fill the accumulators");

  // The exponent kappa (cos(d) - 1) as -2 kappa sin^2(d/2): the cosine form
  // carries an absolute error of kappa ulps near the mode (5.7% in the
  // density at kappa = 1e15), this one its relative accuracy at every kappa;
  // ((-2 s) s) kappa is 0 at the mode even for kappa = DBL_MAX.
  struct Density {
    V mu, kappa, c, half, m2;
    bool log_flag;
    explicit Density(const DensityArgs &p)
        : mu(I::set1(p.mu)), kappa(I::set1(p.kappa)), c(I::set1(p.c)),
          half(I::set1(0.5)), m2(I::set1(-2.0)), log_flag(p.log_flag) {}
    // nv <= U vectors from y into r.
    void operator()(const double *y, V *r, int nv) const {
      for (int k = 0; k < nv; ++k)
        r[k] = I::sin(I::mul(I::sub(I::load(y + k * W), mu), half));
      for (int k = 0; k < nv; ++k)
        r[k] = I::add(I::mul(I::mul(I::mul(r[k], m2), r[k]), kappa), c);
      if (!log_flag)
        for (int k = 0; k < nv; ++k) r[k] = I::exp(r[k]);
    }
  };

  struct Score {
    V mu, kappa, b, a;
    explicit Score(const ScoreArgs &p)
        : mu(I::set1(p.mu)), kappa(I::set1(p.kappa)), b(I::set1(p.b)),
          a(I::set1(p.a)) {}
    void operator()(const double *y, V *s1, V *s2, int nv) const {
      V d[U];
      for (int k = 0; k < nv; ++k) d[k] = I::sub(I::load(y + k * W), mu);
      for (int k = 0; k < nv; ++k) s1[k] = I::mul(I::sin(d[k]), b);
      for (int k = 0; k < nv; ++k) s2[k] = I::mul(I::sub(I::cos(d[k]), a), kappa);
    }
  };

  // A block's tail of m < C observations, copied into a chunk and padded
  // with zeros to whole vectors; returns their number. A short call (n = 10)
  // then pays for 3 vectors of 4, not for a whole chunk.
  static int pad_tail(const double *y, int m, double *pad) {
    const int nv = (m + W - 1) / W;
    for (int j = 0; j < m; ++j) pad[j] = y[j];
    for (int j = m; j < nv * W; ++j) pad[j] = 0.0;
    return nv;
  }

  static void store_chunk(const V *r, double *out, int nv = U) {
    for (int k = 0; k < nv; ++k) I::store(out + k * W, r[k]);
  }

  static void density_each(const double *y, Index begin, Index end,
                           const DensityArgs &args, double *out) {
    const Density f(args);
    V r[U];
    Index i = begin;
    for (; end - i >= C; i += C) {
      f(y + i, r, U);
      store_chunk(r, out + i);
    }
    if (i < end) {
      const int m = static_cast<int>(end - i);
      alignas(64) double pad[C];
      const int nv = pad_tail(y + i, m, pad);
      f(pad, r, nv);
      store_chunk(r, pad, nv);
      for (int j = 0; j < m; ++j) out[i + j] = pad[j];
    }
  }

  static void score_each(const double *y, Index begin, Index end,
                         const ScoreArgs &args, double *out1, double *out2) {
    const Score f(args);
    V s1[U], s2[U];
    Index i = begin;
    for (; end - i >= C; i += C) {
      f(y + i, s1, s2, U);
      store_chunk(s1, out1 + i);
      store_chunk(s2, out2 + i);
    }
    if (i < end) {
      const int m = static_cast<int>(end - i);
      alignas(64) double pad1[C], pad2[C];
      const int nv = pad_tail(y + i, m, pad1);
      f(pad1, s1, s2, nv);
      store_chunk(s1, pad1, nv);
      store_chunk(s2, pad2, nv);
      for (int j = 0; j < m; ++j) {
        out1[i + j] = pad1[j];
        out2[i + j] = pad2[j];
      }
    }
  }

  // Adds a chunk's values to the accumulators. A tail's nv vectors hold m
  // values; its padding lanes are replaced by zeros first.
  static void accumulate(V *r, int m, int nv, V *acc) {
    if (m < nv * W) {
      alignas(64) double v[C];
      store_chunk(r, v, nv);
      for (int j = m; j < nv * W; ++j) v[j] = 0.0;
      for (int k = 0; k < nv; ++k) r[k] = I::load(v + k * W);
    }
    for (int k = 0; k < nv; ++k) acc[k % A] = I::add(acc[k % A], r[k]);
  }

  static double fold(const V *acc) {
    alignas(64) double lanes[A * W];
    for (int k = 0; k < A; ++k) I::store(lanes + k * W, acc[k]);
    double s = 0.0;
    for (int j = 0; j < A * W; ++j) s += lanes[j];
    return s;
  }

  static double density_sum(const double *y, Index begin, Index end,
                            const DensityArgs &args) {
    const Density f(args);
    V r[U], acc[A];
    for (int k = 0; k < A; ++k) acc[k] = I::set1(0.0);
    Index i = begin;
    for (; end - i >= C; i += C) {
      f(y + i, r, U);
      accumulate(r, C, U, acc);
    }
    if (i < end) {
      alignas(64) double pad[C];
      const int m = static_cast<int>(end - i);
      const int nv = pad_tail(y + i, m, pad);
      f(pad, r, nv);
      accumulate(r, m, nv, acc);
    }
    return fold(acc);
  }

  static void score_sum(const double *y, Index begin, Index end,
                        const ScoreArgs &args, double sum[2]) {
    const Score f(args);
    V s1[U], s2[U], acc1[A], acc2[A];
    for (int k = 0; k < A; ++k) acc1[k] = acc2[k] = I::set1(0.0);
    Index i = begin;
    for (; end - i >= C; i += C) {
      f(y + i, s1, s2, U);
      accumulate(s1, C, U, acc1);
      accumulate(s2, C, U, acc2);
    }
    if (i < end) {
      alignas(64) double pad[C];
      const int m = static_cast<int>(end - i);
      const int nv = pad_tail(y + i, m, pad);
      f(pad, s1, s2, nv);
      accumulate(s1, m, nv, acc1);
      accumulate(s2, m, nv, acc2);
    }
    sum[0] = fold(acc1);
    sum[1] = fold(acc2);
  }

  static constexpr VecKernels set(const char *name) {
    using R = ResultantLoops<I>;
    return VecKernels{density_each,     density_sum,       score_each,
                      score_sum,        R::resultant_sum,  R::dispersion_sum,
                      R::cos_sin_each,  R::half_sin_each,  name};
  }
};

}  // namespace vanomir

#endif
