#include "kernel_frame.h"
#include "kernels.h"
#include "vecmath.h"

// Per observation, with d = y - mu: s1 = sin(d) * b and s2 = (cos(d) - a) *
// kappa, in that order; sin and cos go through the vector routines a batch at
// a time.
namespace {

// s1[j], s2[j] for j < m; padding lanes hold values of no meaning.
inline void score_batch(const VecMath &vm, const double *y, int m, double mu,
                        double kappa, double b, double a, double *s1,
                        double *s2) {
  alignas(64) double d[kVecBatch];
  centred_batch(y, m, mu, d);
  vm.sin(d, s1);
  vm.cos(d, s2);
  VANOMIR_SIMD
  for (int j = 0; j < kVecBatch; ++j) {
    s1[j] = s1[j] * b;
    s2[j] = (s2[j] - a) * kappa;
  }
}

}  // namespace

void vm_score_each(const double *y, int n, double mu, double kappa, double b,
                   double a, int threads, double *out1, double *out2) {
  const VecMath &vm = vec_math();
  // The two columns are contiguous in the caller's result.
  advise_huge_pages(out1, sizeof(double) * static_cast<std::size_t>(n));
  advise_huge_pages(out2, sizeof(double) * static_cast<std::size_t>(n));
  parallel_blocks(n, threads, [&](int begin, int end) {
    alignas(64) double s1[kVecBatch], s2[kVecBatch];
    for (int i = begin, m; i < end; i += m) {
      m = batch_size(i, end);
      score_batch(vm, y + i, m, mu, kappa, b, a, s1, s2);
      store_batch(s1, m, out1 + i);
      store_batch(s2, m, out2 + i);
    }
  });
}

void vm_score_sum(const double *y, int n, double mu, double kappa, double b,
                  double a, int threads, double sum[2]) {
  const VecMath &vm = vec_math();
  double total1 = 0.0, total2 = 0.0;
  parallel_blocks(n, threads, [&](int begin, int end) {
    alignas(64) double s1[kVecBatch], s2[kVecBatch];
    double acc1[kSumLanes] = {}, acc2[kSumLanes] = {};
    for (int i = begin, m; i < end; i += m) {
      m = batch_size(i, end);
      score_batch(vm, y + i, m, mu, kappa, b, a, s1, s2);
      for (int j = m; j < kVecBatch; ++j) s1[j] = s2[j] = 0.0;
      accumulate_batch(s1, acc1);
      accumulate_batch(s2, acc2);
    }
    const double p1 = fold_lanes(acc1), p2 = fold_lanes(acc2);
    // Both totals under one lock, so no other thread adds in between.
#ifdef _OPENMP
#pragma omp critical
#endif
    {
      total1 += p1;
      total2 += p2;
    }
  });
  sum[0] = total1;
  sum[1] = total2;
}
