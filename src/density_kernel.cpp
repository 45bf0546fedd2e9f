#include "kernel_frame.h"
#include "kernels.h"
#include "vecmath.h"

// Per observation, in this order: y - mu, its cosine, minus 1, times kappa,
// plus c; then exp for the density. The cosine and exp go through the vector
// routines a batch at a time; the arithmetic is the same as one at a time.
namespace {

// v[j] = log-density (or density) of y[j] for j < m; padding lanes hold
// values of no meaning.
inline void density_batch(const VecMath &vm, const double *y, int m, double mu,
                          double kappa, double c, bool log_flag, double *v) {
  centred_batch(y, m, mu, v);
  vm.cos(v, v);
  VANOMIR_SIMD
  for (int j = 0; j < kVecBatch; ++j) v[j] = (v[j] - 1.0) * kappa + c;
  if (!log_flag) vm.exp(v, v);
}

// The density's relative error is the log-density's absolute error, which is
// the cosine's absolute error times kappa. The vector cosine is a few ulp
// from the scalar one, so above this concentration the density would move
// away from the scalar formula by more than 1e-14 relative (and by 1e-10 at
// kappa = 1e6, where numerical integration of the density already sees the
// noise); there the kernel takes the scalar functions, which cost more but
// keep the rounding of the plain formula. The choice is made once per call,
// so every observation of a call still goes through the same routines.
constexpr double kVecKappaMax = 8.0;

inline const VecMath &density_math(double kappa) {
  return kappa <= kVecKappaMax ? vec_math() : vec_math_scalar();
}

}  // namespace

void vm_density_each(const double *y, int n, double mu, double kappa, double c,
                     bool log_flag, int threads, double *out) {
  const VecMath &vm = density_math(kappa);
  advise_huge_pages(out, sizeof(double) * static_cast<std::size_t>(n));
  parallel_blocks(n, threads, [&](int begin, int end) {
    alignas(64) double v[kVecBatch];
    for (int i = begin, m; i < end; i += m) {
      m = batch_size(i, end);
      density_batch(vm, y + i, m, mu, kappa, c, log_flag, v);
      store_batch(v, m, out + i);
    }
  });
}

double vm_density_sum(const double *y, int n, double mu, double kappa, double c,
                      bool log_flag, int threads) {
  const VecMath &vm = density_math(kappa);
  double total = 0.0;
  parallel_blocks(n, threads, [&](int begin, int end) {
    alignas(64) double v[kVecBatch];
    double acc[kSumLanes] = {};
    for (int i = begin, m; i < end; i += m) {
      m = batch_size(i, end);
      density_batch(vm, y + i, m, mu, kappa, c, log_flag, v);
      for (int j = m; j < kVecBatch; ++j) v[j] = 0.0;
      accumulate_batch(v, acc);
    }
    const double partial = fold_lanes(acc);
#ifdef _OPENMP
#pragma omp atomic
#endif
    total += partial;
  });
  return total;
}
