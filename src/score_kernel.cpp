/*
 * Evaluates the two-column score through the kernels that vec_kernels() returns, block by block,
 * either storing both values per observation or reducing them to two totals.
 */
#include "kernel_frame.h"
#include "kernels.h"
#include "vec_kernels.h"

void vm_score_each(const double *y, Index n, double mu, double kappa, double b,
                   double a, int threads, double *out1, double *out2) {
  const VecKernels &k = vec_kernels();
  const ScoreArgs args{mu, kappa, b, a};
  // The two columns are contiguous in the caller's result.
  advise_huge_pages(out1, sizeof(double) * static_cast<std::size_t>(n));
  advise_huge_pages(out2, sizeof(double) * static_cast<std::size_t>(n));
  parallel_blocks(n, threads, [&](Index begin, Index end) {
    k.score_each(y, begin, end, args, out1, out2);
  });
}

void vm_score_sum(const double *y, Index n, double mu, double kappa, double b,
                  double a, int threads, double sum[2]) {
  const VecKernels &k = vec_kernels();
  const ScoreArgs args{mu, kappa, b, a};
  double total1 = 0.0, total2 = 0.0;
  parallel_blocks(n, threads, [&](Index begin, Index end) {
    // Local to the block, so the lock is taken once per block, not once per observation.
    double partial[2];
    k.score_sum(y, begin, end, args, partial);
    // Both totals under one lock, so no other thread adds in between.
#ifdef _OPENMP
#pragma omp critical
#endif
    {
      // With several threads the blocks add in no fixed order, so the last bits of the totals can
      // vary between runs.
      total1 += partial[0];
      total2 += partial[1];
    }
  });
  sum[0] = total1;
  sum[1] = total2;
}
