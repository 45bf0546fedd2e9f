/*
 * Evaluates two score components per angle through the vector kernels, either storing them in two
 * output columns or reducing them to two sums. Both entry points pack the parameters into the same
 * argument struct and split the range among threads, with poll able to stop the work early.
 */
#include "frame_team.h"
#include "kern_vm.h"
#include "simd_kernels.h"

namespace vanomir {

void vm_score_each(const double *y, Index n, double mu, double kappa, double b,
                   double a, int threads, double *out1, double *out2,
                   Poll poll, bool *stopped) {
  const VecKernels &k = vec_kernels();
  const ScoreArgs args{mu, kappa, b, a};
  // The two columns are contiguous in the caller's result.
  advise_huge_pages(out1, sizeof(double) * static_cast<std::size_t>(n));
  advise_huge_pages(out2, sizeof(double) * static_cast<std::size_t>(n));
  const bool halted = parallel_blocks(
      n, threads,
      [&](Index begin, Index end) {
        // Gets the whole arrays plus a range, so each call writes just its own stretch of both
        // columns.
        k.score_each(y, begin, end, args, out1, out2);
      },
      poll);
  if (stopped) *stopped = halted;
}

void vm_score_sum(const double *y, Index n, double mu, double kappa, double b,
                  double a, int threads, double sum[2],
                  Poll poll, bool *stopped) {
  const VecKernels &k = vec_kernels();
  const ScoreArgs args{mu, kappa, b, a};
  // Block sums added in block order: the same bits for every thread count.
  struct Pair {
    PlainSum s1, s2;
    void combine(const Pair &o) {
      s1.combine(o.s1);
      s2.combine(o.s2);
    }
  };
  Pair slots[kStackBlocks];
  // Depends on n alone, not on threads, and keeps the block count within the kStackBlocks slots
  // above.
  const Index block = stack_block_size(n);
  const bool halted = reduce_blocks(
      n, block, threads, slots,
      [&](Index begin, Index end, Pair &acc) {
        double partial[2];
        k.score_sum(y, begin, end, args, partial);
        // Added rather than assigned, so acc keeps whatever it already holds.
        acc.s1.sum += partial[0];
        acc.s2.sum += partial[1];
      },
      poll);
  if (stopped) *stopped = halted;
  // Runs after a halt as well, so sum counts only when the work was not stopped.
  Pair total;
  combine_in_order(slots, block_count(n, block), total);
  sum[0] = total.s1.sum;
  sum[1] = total.s2.sum;
}

}  // namespace vanomir
