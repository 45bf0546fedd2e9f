// The resultant kernel's loops over a block, for any vector width: the lane
// type I (see kern_vec_loops.h) gives the vector cos and sin.
//
// Each lane keeps a compensated sum (two-sum per addition), and a block's
// lanes are folded into its compensated totals in a fixed order, so the sums
// are those of compensated summation whatever the block size, and have the
// same bits wherever the block falls and whichever thread runs it.
//
// A chunk of C angles with no NaN (and, with weights, no invalid weight)
// takes the vector path. A chunk with any, and a block's tail, are copied
// into a padded chunk where a dropped angle gets weight 0: every kept angle's
// terms are still those of the same vector routines, times its weight (1
// without weights: the same bits).
#ifndef VANOMIR_KERN_RESULTANT_LOOPS_H
#define VANOMIR_KERN_RESULTANT_LOOPS_H

#include <cfloat>

#include "num_compensated_sum.h"
#include "frame_index.h"
#include "kern_resultant_sums.h"

namespace vanomir {

template <class I>
struct ResultantLoops {
  using V = typename I::V;
  static constexpr int W = I::W;
  static constexpr int C = 32;
  static constexpr int U = C / W;
  // Lane accumulators per sum: a chunk's vectors alternate between them, so
  // that the additions form more than one chain.
  static constexpr int A = W >= 8 ? 1 : 8 / W;
  static_assert(C % W == 0 && U % A == 0, "chunks must fill the accumulators");

  struct Lanes {
    V s[A];
    V c[A];
  };

  static void zero(Lanes &L) {
    for (int k = 0; k < A; ++k) L.s[k] = L.c[k] = I::set1(0.0);
  }

  // Two-sum of lane accumulator k and x, the error into its compensation.
  static void add(Lanes &L, int k, V x) {
    const V t = I::add(L.s[k], x);
    const V z = I::sub(t, L.s[k]);
    const V e = I::add(I::sub(L.s[k], I::sub(t, z)), I::sub(x, z));
    L.c[k] = I::add(L.c[k], e);
    L.s[k] = t;
  }

  // Adds the lanes' sums, then their compensations, to out.
  static void fold(const Lanes &L, CompensatedSum &out) {
    alignas(64) double s[A * W], c[A * W];
    for (int k = 0; k < A; ++k) {
      I::store(s + k * W, L.s[k]);
      I::store(c + k * W, L.c[k]);
    }
    for (int j = 0; j < A * W; ++j) out.add(s[j]);
    for (int j = 0; j < A * W; ++j) out.add(c[j]);
  }

  static bool valid_weight(double w) { return w >= 0.0 && w <= DBL_MAX; }

  // True when the chunk's C angles hold no NaN and its weights none invalid.
  static bool clean(const double *y, const double *w) {
    bool ok = true;
    for (int j = 0; j < C; ++j) ok &= y[j] == y[j];
    if (w)
      for (int j = 0; j < C; ++j) ok &= valid_weight(w[j]);
    return ok;
  }

  // Whether a clean chunk's angles (those of positive weight) differ.
  static void note_clean(const double *y, const double *w, ResultantSums &acc) {
    if (acc.distinct) return;
    int j = 0;
    if (!acc.has_first) {
      while (j < C && w && !(w[j] > 0.0)) ++j;
      if (j == C) return;
      acc.note_angle(y[j]);
    }
    const double f = acc.first;
    bool diff = false;
    if (w) {
      for (; j < C; ++j) diff |= (y[j] != f) & (w[j] > 0.0);
    } else {
      for (; j < C; ++j) diff |= y[j] != f;
    }
    acc.distinct = diff;
  }

  // The least and greatest of a clean chunk's angles.
  static void range_clean(const double *y, ResultantSums &acc) {
    double lo = acc.lo, hi = acc.hi;
    for (int j = 0; j < C; ++j) {
      lo = y[j] < lo ? y[j] : lo;
      hi = y[j] > hi ? y[j] : hi;
    }
    acc.lo = lo;
    acc.hi = hi;
  }

  // m <= C angles through the padded chunk, y[0] being angle `at` of the
  // whole vector.
  static void padded(const double *y, const double *w, int m, Index at, Lanes &lc,
                     Lanes &ls, Lanes &lw, ResultantSums &acc) {
    alignas(64) double py[C], pw[C];
    for (int j = 0; j < m; ++j) {
      double wj = 1.0;
      if (w) {
        wj = w[j];
        if (!valid_weight(wj)) {
          ++acc.bad_weight;
          wj = 0.0;
        }
      }
      if (y[j] != y[j]) {
        if (acc.first_missing < 0) acc.first_missing = at + j;
        ++acc.missing;
        py[j] = pw[j] = 0.0;
        continue;
      }
      ++acc.count;
      if (y[j] < acc.lo) acc.lo = y[j];
      if (y[j] > acc.hi) acc.hi = y[j];
      py[j] = y[j];
      pw[j] = wj;
      if (wj > 0.0) acc.note_angle(y[j]);
    }
    for (int j = m; j < C; ++j) py[j] = pw[j] = 0.0;
    const int nv = (m + W - 1) / W;
    for (int k = 0; k < nv; ++k) {
      const V yv = I::load(py + k * W), wv = I::load(pw + k * W);
      add(lc, k % A, I::mul(I::cos(yv), wv));
      add(ls, k % A, I::mul(I::sin(yv), wv));
      if (w) add(lw, k % A, wv);
    }
  }

  // Adds y[begin, end) (and w, unless null) to acc.
  static void resultant_sum(const double *y, const double *w, Index begin, Index end,
                            ResultantSums &acc) {
    Lanes lc, ls, lw;
    zero(lc);
    zero(ls);
    zero(lw);
    Index i = begin;
    for (; end - i >= C; i += C) {
      const double *yc = y + i;
      const double *wc = w ? w + i : nullptr;
      if (!clean(yc, wc)) {
        padded(yc, wc, C, i, lc, ls, lw, acc);
        continue;
      }
      note_clean(yc, wc, acc);
      range_clean(yc, acc);
      acc.count += C;
      V yv[U], c[U], s[U];
      for (int k = 0; k < U; ++k) yv[k] = I::load(yc + k * W);
      for (int k = 0; k < U; ++k) c[k] = I::cos(yv[k]);
      for (int k = 0; k < U; ++k) s[k] = I::sin(yv[k]);
      if (wc) {
        for (int k = 0; k < U; ++k) {
          const V wv = I::load(wc + k * W);
          c[k] = I::mul(c[k], wv);
          s[k] = I::mul(s[k], wv);
          add(lw, k % A, wv);
        }
      }
      for (int k = 0; k < U; ++k) {
        add(lc, k % A, c[k]);
        add(ls, k % A, s[k]);
      }
    }
    if (i < end)
      padded(y + i, w ? w + i : nullptr, static_cast<int>(end - i), i, lc, ls, lw, acc);
    fold(lc, acc.c);
    fold(ls, acc.s);
    if (w) fold(lw, acc.w);
  }

  // Adds w 2 sin^2((y - ref) / 2) over y[begin, end) to acc, NaN angles
  // left out. 2 sin^2(d/2) = 1 - cos d without its cancellation near d = 0.
  static void dispersion_sum(const double *y, const double *w, Index begin, Index end,
                             double ref, CompensatedSum &acc) {
    const V rv = I::set1(ref), half = I::set1(0.5);
    Lanes ld;
    zero(ld);
    Index i = begin;
    for (; end - i >= C; i += C) {
      const double *yc = y + i;
      bool ok = true;
      for (int j = 0; j < C; ++j) ok &= yc[j] == yc[j];
      if (ok) {
        V h[U];
        for (int k = 0; k < U; ++k) h[k] = I::sin(I::mul(I::sub(I::load(yc + k * W), rv), half));
        for (int k = 0; k < U; ++k) {
          V t = I::mul(h[k], h[k]);
          t = I::add(t, t);
          if (w) t = I::mul(t, I::load(w + i + k * W));
          add(ld, k % A, t);
        }
      } else {
        dispersion_padded(yc, w ? w + i : nullptr, C, rv, ld);
      }
    }
    if (i < end) dispersion_padded(y + i, w ? w + i : nullptr, static_cast<int>(end - i), rv, ld);
    fold(ld, acc);
  }

  static void dispersion_padded(const double *y, const double *w, int m, V rv, Lanes &ld) {
    alignas(64) double py[C], pw[C], r[W];
    I::store(r, rv);
    for (int j = 0; j < m; ++j) {
      const bool keep = y[j] == y[j];
      py[j] = keep ? y[j] : r[0];
      pw[j] = keep ? (w ? w[j] : 1.0) : 0.0;
    }
    for (int j = m; j < C; ++j) {
      py[j] = r[0];
      pw[j] = 0.0;
    }
    const V half = I::set1(0.5);
    const int nv = (m + W - 1) / W;
    for (int k = 0; k < nv; ++k) {
      const V h = I::sin(I::mul(I::sub(I::load(py + k * W), rv), half));
      V t = I::mul(h, h);
      t = I::add(t, t);
      add(ld, k % A, I::mul(t, I::load(pw + k * W)));
    }
  }

  // c[j] = cos y[j], s[j] = sin y[j] for j < m, and out[j] = sin(d[j] / 2):
  // the vector routines for the grouped loops, which scatter scalar sums.
  static void cos_sin_each(const double *y, int m, double *c, double *s) {
    int i = 0;
    for (; m - i >= C; i += C)
      for (int k = 0; k < U; ++k) {
        const V yv = I::load(y + i + k * W);
        I::store(c + i + k * W, I::cos(yv));
        I::store(s + i + k * W, I::sin(yv));
      }
    if (i < m) {
      alignas(64) double py[C], pc[C], ps[C];
      const int r = m - i, nv = (r + W - 1) / W;
      for (int j = 0; j < nv * W; ++j) py[j] = j < r ? y[i + j] : 0.0;
      for (int k = 0; k < nv; ++k) {
        const V yv = I::load(py + k * W);
        I::store(pc + k * W, I::cos(yv));
        I::store(ps + k * W, I::sin(yv));
      }
      for (int j = 0; j < r; ++j) {
        c[i + j] = pc[j];
        s[i + j] = ps[j];
      }
    }
  }

  static void half_sin_each(const double *d, int m, double *out) {
    const V half = I::set1(0.5);
    int i = 0;
    for (; m - i >= C; i += C)
      for (int k = 0; k < U; ++k)
        I::store(out + i + k * W, I::sin(I::mul(I::load(d + i + k * W), half)));
    if (i < m) {
      alignas(64) double pd[C], po[C];
      const int r = m - i, nv = (r + W - 1) / W;
      for (int j = 0; j < nv * W; ++j) pd[j] = j < r ? d[i + j] : 0.0;
      for (int k = 0; k < nv; ++k)
        I::store(po + k * W, I::sin(I::mul(I::load(pd + k * W), half)));
      for (int j = 0; j < r; ++j) out[i + j] = po[j];
    }
  }
};

}  // namespace vanomir

#endif
