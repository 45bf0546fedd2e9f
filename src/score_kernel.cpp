#include "kernel_frame.h"
#include "kernels.h"

void vm_score_each(const double *y, int n, double mu, double kappa, double b,
                   double a, int threads, double *out1, double *out2) {
  parallel_blocks(n, threads, [&](int begin, int end) {
    for (int i = begin; i < end; ++i) {
      out1[i] = std::sin(y[i] - mu) * b;
      out2[i] = (std::cos(y[i] - mu) - a) * kappa;
    }
  });
}

void vm_score_sum(const double *y, int n, double mu, double kappa, double b,
                  double a, int threads, double sum[2]) {
  double total1 = 0.0, total2 = 0.0;
  parallel_blocks(n, threads, [&](int begin, int end) {
    double p1 = 0.0, p2 = 0.0;
    for (int i = begin; i < end; ++i) {
      double d = y[i] - mu;
      p1 += std::sin(d) * b;
      p2 += (std::cos(d) - a) * kappa;
    }
    // Both totals under one lock, so no other thread adds in between.
#pragma omp critical
    {
      total1 += p1;
      total2 += p2;
    }
  });
  sum[0] = total1;
  sum[1] = total2;
}
