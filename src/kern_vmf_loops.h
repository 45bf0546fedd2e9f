// The loop of the fit's column-sum pass over one thread's rows, as templates
// in an unnamed namespace: each file that includes it compiles its own copy,
// so the copy built for a wider instruction set (simd_vmf_sums_avx2.cpp) is
// never merged with the baseline one. Rows go in tiles of kTile: a tile's
// per-row accumulators stay in L1 while the columns stream past, so the
// matrix is read once and in memory order.
#ifndef VANOMIR_KERN_VMF_LOOPS_H
#define VANOMIR_KERN_VMF_LOOPS_H

#include <cmath>

#include "frame_index.h"
#include "kern_vmf.h"
#include "num_compensated_sum.h"

namespace vanomir {

namespace {

constexpr int kTile = 256;
constexpr int kLanesSum = 8;

// Sums a column slice x[0, m) (times w when given) into 8 compensated lanes
// (Knuth's two-sum on plain arrays, which the compiler keeps in vector
// registers), folded in lane order into acc: fixed order for a fixed slice.
template <bool Weighted>
inline void lane_sum_t(const double *x, const double *w, int m, CompensatedSum &acc) {
  double s[kLanesSum] = {0}, c[kLanesSum] = {0};
  int r = 0;
  for (; m - r >= kLanesSum; r += kLanesSum) {
    for (int l = 0; l < kLanesSum; ++l) {
      const double v = Weighted ? x[r + l] * w[r + l] : x[r + l];
      const double t = s[l] + v;
      const double z = t - s[l];
      c[l] += (s[l] - (t - z)) + (v - z);
      s[l] = t;
    }
  }
  CompensatedSum lanes[kLanesSum];
  for (int l = 0; l < kLanesSum; ++l) {
    lanes[l].sum = s[l];
    lanes[l].comp = c[l];
  }
  for (; r < m; ++r) lanes[r % kLanesSum].add(Weighted ? x[r] * w[r] : x[r]);
  for (int l = 0; l < kLanesSum; ++l) acc.combine(lanes[l]);
}

// lane_sum_t into a fresh acc, adding each x^2 to sq[] on the way: one read
// of the column for both the sums and the rows' lengths.
template <bool Weighted>
inline void lane_sum_sq(const double *x, const double *w, int m, CompensatedSum &acc,
                        double *sq) {
  double s[kLanesSum] = {0}, c[kLanesSum] = {0};
  int r = 0;
  for (; m - r >= kLanesSum; r += kLanesSum) {
    for (int l = 0; l < kLanesSum; ++l) {
      const double xv = x[r + l];
      sq[r + l] += xv * xv;
      const double v = Weighted ? xv * w[r + l] : xv;
      const double t = s[l] + v;
      const double z = t - s[l];
      c[l] += (s[l] - (t - z)) + (v - z);
      s[l] = t;
    }
  }
  CompensatedSum lanes[kLanesSum];
  for (int l = 0; l < kLanesSum; ++l) {
    lanes[l].sum = s[l];
    lanes[l].comp = c[l];
  }
  for (; r < m; ++r) {
    sq[r] += x[r] * x[r];
    lanes[r % kLanesSum].add(Weighted ? x[r] * w[r] : x[r]);
  }
  for (int l = 0; l < kLanesSum; ++l) acc.combine(lanes[l]);
}

// Columns up to this many take the single read (their tile's sums wait on
// the stack until the tile is known to hold no NaN).
constexpr int kFuseMax = 2048;

void lane_sum(const double *x, const double *w, int m, CompensatedSum &acc) {
  if (w) {
    lane_sum_t<true>(x, w, m, acc);
  } else {
    lane_sum_t<false>(x, nullptr, m, acc);
  }
}

inline bool off_unit(double sq) { return std::fabs(sq - 1) > kUnitTolerance; }

// Rows [begin, end) added to the block's accumulators s[0, d + 1); returns
// the rows holding a NaN, and sets *bad_row to the first row off unit length
// (left alone when there is none).
inline Index vmf_sums_range_impl(const double *x, Index n, int d, const double *w,
                                 Index begin, Index end, CompensatedSum *s,
                                 Index *bad_row) {
  Index missing = 0;
    double sq[kTile], ok[kTile], wk[kTile];
    CompensatedSum tile_sums[kFuseMax];
    const bool fuse = d <= kFuseMax;
    for (Index i0 = begin; i0 < end; i0 += kTile) {
      const int m = end - i0 > kTile ? kTile : static_cast<int>(end - i0);
      for (int r = 0; r < m; ++r) sq[r] = 0;
      if (fuse) {
        for (int j = 0; j < d; ++j) {
          const double *col = x + j * n + i0;
          tile_sums[j] = CompensatedSum{};
          if (w) {
            lane_sum_sq<true>(col, w + i0, m, tile_sums[j], sq);
          } else {
            lane_sum_sq<false>(col, nullptr, m, tile_sums[j], sq);
          }
        }
      } else {
        for (int j = 0; j < d; ++j) {
          const double *col = x + j * n + i0;
          for (int r = 0; r < m; ++r) sq[r] += col[r] * col[r];
        }
      }
      // Rows with a NaN weigh 0 (and their NaN is kept out of the sums);
      // the common tile without one sums the columns as they are.
      int nan_rows = 0;
      for (int r = 0; r < m; ++r) {
        const bool isna = std::isnan(sq[r]);
        nan_rows += isna;
        ok[r] = isna ? 0.0 : 1.0;
        if (!isna && off_unit(sq[r])) { if (*bad_row < 0) *bad_row = i0 + r; };
      }
      const double *wt = w ? w + i0 : nullptr;
      if (nan_rows) {
        missing += nan_rows;
        for (int r = 0; r < m; ++r) wk[r] = ok[r] > 0 ? (wt ? wt[r] : 1.0) : 0.0;
        wt = wk;
      }
      if (wt) {
        lane_sum(wt, nullptr, m, s[0]);
      } else {
        CompensatedSum c;
        c.add(static_cast<double>(m));
        s[0].combine(c);
      }
      if (fuse && !nan_rows) {
        for (int j = 0; j < d; ++j) s[1 + j].combine(tile_sums[j]);
        continue;
      }
      for (int j = 0; j < d; ++j) {
        const double *col = x + j * n + i0;
        if (nan_rows) {
          double v[kTile];
          for (int r = 0; r < m; ++r) v[r] = ok[r] > 0 ? col[r] * wt[r] : 0.0;
          lane_sum(v, nullptr, m, s[1 + j]);
        } else {
          lane_sum(col, wt, m, s[1 + j]);
        }
      }
    }
  return missing;
}

}  // namespace

}  // namespace vanomir

#endif
