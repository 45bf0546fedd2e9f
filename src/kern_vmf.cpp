// The von Mises-Fisher passes over the rows of a matrix stored by columns.
// Rows go in tiles of kTile: a tile's per-row accumulators stay in L1 while
// the columns stream past, so the matrix is read once and in memory order.
#include "kern_vmf.h"

#include <cmath>

#include "frame_team.h"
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

void lane_sum(const double *x, const double *w, int m, CompensatedSum &acc) {
  if (w) {
    lane_sum_t<true>(x, w, m, acc);
  } else {
    lane_sum_t<false>(x, nullptr, m, acc);
  }
}

inline bool off_unit(double sq) { return std::fabs(sq - 1) > kUnitTolerance; }

// Lowest bad row over the threads.
void note_bad(std::atomic<Index> &bad, Index i) {
  Index cur = bad.load(std::memory_order_relaxed);
  while ((cur < 0 || i < cur) &&
         !bad.compare_exchange_weak(cur, i, std::memory_order_relaxed)) {
  }
}

}  // namespace

bool vmf_density_rows(const double *x, Index n, int d, const double *mu, double kappa,
                      double log_c, bool take_log, int threads, double *out,
                      Index *first_bad, Poll poll) {
  std::atomic<Index> bad{-1};
  const bool stopped = parallel_blocks(
      n, threads,
      [&](Index begin, Index end) {
        double dot[kTile], sq[kTile];
        for (Index i0 = begin; i0 < end; i0 += kTile) {
          const int m = end - i0 > kTile ? kTile : static_cast<int>(end - i0);
          for (int r = 0; r < m; ++r) dot[r] = sq[r] = 0;
          for (int j = 0; j < d; ++j) {
            const double *col = x + j * n + i0;
            const double mj = mu[j];
            for (int r = 0; r < m; ++r) {
              dot[r] += col[r] * mj;
              sq[r] += col[r] * col[r];
            }
          }
          for (int r = 0; r < m; ++r) {
            if (off_unit(sq[r]) && !std::isnan(sq[r])) note_bad(bad, i0 + r);
            // kappa * dot is NaN for a NaN row, also at kappa = 0.
            const double v = log_c + kappa * dot[r];
            out[i0 + r] = take_log ? v : std::exp(v);
          }
        }
      },
      poll);
  *first_bad = bad.load();
  return stopped;
}

Index vmf_sum_blocks(Index n) { return block_count(n, stack_block_size(n)); }

bool vmf_column_sums(const double *x, Index n, int d, const double *w, int threads,
                     double *slots, double *total, double *total_lo, Index *n_missing,
                     Index *first_bad, Poll poll) {
  const Index block = stack_block_size(n);
  const Index nb = block_count(n, block);
  const int width = d + 1;
  CompensatedSum *acc = reinterpret_cast<CompensatedSum *>(slots);
  std::atomic<Index> bad{-1};
  std::atomic<Index> missing{0};
  const bool stopped = parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        CompensatedSum *s = acc + b * width;
        if (begin == b * block)
          for (int j = 0; j < width; ++j) s[j] = CompensatedSum{};
        double sq[kTile], ok[kTile], wk[kTile];
        for (Index i0 = begin; i0 < end; i0 += kTile) {
          const int m = end - i0 > kTile ? kTile : static_cast<int>(end - i0);
          for (int r = 0; r < m; ++r) sq[r] = 0;
          for (int j = 0; j < d; ++j) {
            const double *col = x + j * n + i0;
            for (int r = 0; r < m; ++r) sq[r] += col[r] * col[r];
          }
          // Rows with a NaN weigh 0 (and their NaN is kept out of the sums);
          // the common tile without one sums the columns as they are.
          int nan_rows = 0;
          for (int r = 0; r < m; ++r) {
            const bool isna = std::isnan(sq[r]);
            nan_rows += isna;
            ok[r] = isna ? 0.0 : 1.0;
            if (!isna && off_unit(sq[r])) note_bad(bad, i0 + r);
          }
          const double *wt = w ? w + i0 : nullptr;
          if (nan_rows) {
            missing.fetch_add(nan_rows, std::memory_order_relaxed);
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
      },
      poll);
  for (int j = 0; j < width; ++j) {
    CompensatedSum t;
    for (Index b = 0; b < nb; ++b) t.combine(acc[b * width + j]);
    // The sum as the double nearest it and the rest, exactly.
    two_sum(t.sum, t.comp, total[j], total_lo[j]);
  }
  *n_missing = missing.load();
  *first_bad = bad.load();
  return stopped;
}

bool vmf_dispersion(const double *x, Index n, int d, const double *w, const double *mu,
                    int threads, double *slots, double *total, Poll poll) {
  const Index block = stack_block_size(n);
  const Index nb = block_count(n, block);
  CompensatedSum *acc = reinterpret_cast<CompensatedSum *>(slots);
  const bool stopped = parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        if (begin == b * block) acc[b] = CompensatedSum{};
        double sq[kTile];
        for (Index i0 = begin; i0 < end; i0 += kTile) {
          const int m = end - i0 > kTile ? kTile : static_cast<int>(end - i0);
          for (int r = 0; r < m; ++r) sq[r] = 0;
          for (int j = 0; j < d; ++j) {
            const double *col = x + j * n + i0;
            const double mj = mu[j];
            for (int r = 0; r < m; ++r) {
              const double e = col[r] - mj;
              sq[r] += e * e;
            }
          }
          for (int r = 0; r < m; ++r) {
            const double v = std::isnan(sq[r]) ? 0.0 : 0.5 * sq[r] * (w ? w[i0 + r] : 1.0);
            sq[r] = v;
          }
          lane_sum(sq, nullptr, m, acc[b]);
        }
      },
      poll);
  CompensatedSum t;
  for (Index b = 0; b < nb; ++b) t.combine(acc[b]);
  *total = t.value();
  return stopped;
}

}  // namespace vanomir
