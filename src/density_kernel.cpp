#include "kernel_frame.h"
#include "kernels.h"

namespace {

// One observation, in this order: y - mu, its cosine, minus 1, times kappa,
// plus c.
inline double log_density(double y, double mu, double kappa, double c) {
  return (std::cos(y - mu) - 1.0) * kappa + c;
}

}  // namespace

void vm_density_each(const double *y, int n, double mu, double kappa, double c,
                     bool log_flag, int threads, double *out) {
  parallel_blocks(n, threads, [&](int begin, int end) {
    if (log_flag) {
      for (int i = begin; i < end; ++i) out[i] = log_density(y[i], mu, kappa, c);
    } else {
      for (int i = begin; i < end; ++i)
        out[i] = std::exp(log_density(y[i], mu, kappa, c));
    }
  });
}

double vm_density_sum(const double *y, int n, double mu, double kappa, double c,
                      bool log_flag, int threads) {
  double total = 0.0;
  parallel_blocks(n, threads, [&](int begin, int end) {
    double partial = 0.0;
    if (log_flag) {
      for (int i = begin; i < end; ++i) partial += log_density(y[i], mu, kappa, c);
    } else {
      for (int i = begin; i < end; ++i)
        partial += std::exp(log_density(y[i], mu, kappa, c));
    }
#pragma omp atomic
    total += partial;
  });
  return total;
}
