// The von Mises-Fisher passes over the rows of a matrix stored by columns, in
// tiles of rows as the column sums are (kern_vmf_loops.h).
#include "kern_vmf.h"

#include <cmath>

#include "frame_team.h"
#include "kern_vmf_loops.h"
#include "num_compensated_sum.h"
#include "simd_dispatch.h"
#include "simd_vmf_sums.h"

namespace vanomir {

namespace {

// Lowest bad row over the threads.
void note_bad(std::atomic<Index> &bad, Index i) {
  // A negative value means no bad row yet. A failed exchange reloads cur, so the test is repeated
  // against what another thread just stored: with 7 stored, row 3 replaces it and row 9 leaves it
  // alone.
  Index cur = bad.load(std::memory_order_relaxed);
  while ((cur < 0 || i < cur) &&
         !bad.compare_exchange_weak(cur, i, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Works tile by tile, gathering mu'x_i and the squared length of a tile's rows together, column by
// column, so that each column is read contiguously. When poll stops the work, out and *first_bad
// cover only the rows reached.
bool vmf_density_rows(const double *x, Index n, int d, const double *mu, double kappa,
                      double log_c, bool take_log, int threads, double *out,
                      Index *first_bad, Poll poll) {
  std::atomic<Index> bad{-1};
  const bool stopped = parallel_blocks(
      n, threads,
      [&](Index begin, Index end) {
        double dot[kTile], sq[kTile];
        for (Index i0 = begin; i0 < end; i0 += kTile) {
          // Compared as Index before narrowing to int, so a long remainder cannot overflow; only
          // the last tile of a range is shorter.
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
            // A row holding a NaN is not reported as bad: it shows as NaN in out instead.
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

// Must use the same block size as the two summing passes, since callers size their slots by it.
Index vmf_sum_blocks(Index n) { return block_count(n, stack_block_size(n)); }

// Each block sums into its own d + 1 slots, which are then combined serially in block order, so
// thread scheduling cannot change the result. After a stop the totals are incomplete and must be
// discarded.
bool vmf_column_sums(const double *x, Index n, int d, const double *w, int threads,
                     double *slots, double *total, double *total_lo, Index *n_missing,
                     Index *first_bad, Poll poll) {
  const Index block = stack_block_size(n);
  const Index nb = block_count(n, block);
  const int width = d + 1;
  // Block b's sums start at b * width: with d = 3, block 2 starts at acc[8], the double slots[16].
  CompensatedSum *acc = reinterpret_cast<CompensatedSum *>(slots);
  std::atomic<Index> bad{-1};
  std::atomic<Index> missing{0};
  // The same operations in the same order on every instruction set: the
  // wider one only runs more lanes of it at once.
  const auto sums_range = cpu_features().avx2 ? vmf_sums_range_avx2 : vmf_sums_range_base;
  const bool stopped = parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        CompensatedSum *s = acc + b * width;
        // Only the piece that opens a block clears its sums; a later piece of the same block adds
        // to what is there.
        if (begin == b * block)
          for (int j = 0; j < width; ++j) s[j] = CompensatedSum{};
        Index bad_row = -1;
        const Index nan_rows = sums_range(x, n, d, w, begin, end, s, &bad_row);
        if (nan_rows) missing.fetch_add(nan_rows, std::memory_order_relaxed);
        if (bad_row >= 0) note_bad(bad, bad_row);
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
            // One NaN coordinate makes the whole sq[r] NaN, so this single test drops the row. The
            // weighted term then overwrites sq[r], ready for the lane sum.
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

namespace vanomir {

// The shared loops built with this file's own instruction set, chosen by vmf_column_sums when the
// processor lacks AVX2.
Index vmf_sums_range_base(const double *x, Index n, int d, const double *w, Index begin,
                          Index end, CompensatedSum *s, Index *bad_row) {
  return vmf_sums_range_impl(x, n, d, w, begin, end, s, bad_row);
}

}  // namespace vanomir
