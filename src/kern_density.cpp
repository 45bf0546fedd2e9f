#include <cmath>

#include "frame_team.h"
#include "kern_vm.h"
#include "simd_kernels.h"

namespace vanomir {

namespace {

// The density's relative error is the log-density's absolute error, which is
// the cosine's absolute error times kappa. The vector cosine is a few ulp
// from the scalar one, so above this concentration the density would move
// away from the scalar formula by more than 1e-14 relative (and by 1e-10 at
// kappa = 1e6, where numerical integration of the density already sees the
// noise); there the kernel takes the scalar functions, which cost more but
// keep the rounding of the plain formula. The choice is made once per call,
// so every observation of a call still goes through the same routines.
constexpr double kVecKappaMax = 8.0;

inline const VecKernels &density_kernels(double kappa) {
  return kappa <= kVecKappaMax ? vec_kernels() : vec_kernels_scalar();
}

}  // namespace

void vm_density_each(const double *y, Index n, double mu, double kappa, double c,
                     bool log_flag, int threads, double *out,
                     Poll poll, bool *stopped) {
  const VecKernels &k = density_kernels(kappa);
  const DensityArgs args{mu, kappa, c, log_flag};
  advise_huge_pages(out, sizeof(double) * static_cast<std::size_t>(n));
  const bool halted = parallel_blocks(
      n, threads,
      [&](Index begin, Index end) {
        k.density_each(y, begin, end, args, out);
        // NA in, NA out, as dnorm: the payload of a missing angle is
        // passed on, which the arithmetic need not keep. The block is still
        // in cache, so this costs next to nothing.
        for (Index i = begin; i < end; ++i)
          if (std::isnan(y[i])) out[i] = y[i];
      },
      poll);
  if (stopped) *stopped = halted;
}

double vm_density_sum(const double *y, Index n, double mu, double kappa, double c,
                      bool log_flag, int threads,
                      Poll poll, bool *stopped) {
  const VecKernels &k = density_kernels(kappa);
  const DensityArgs args{mu, kappa, c, log_flag};
  // Block sums added in block order: the same bits for every thread count.
  PlainSum slots[kStackBlocks];
  const Index block = stack_block_size(n);
  const bool halted = reduce_blocks(
      n, block, threads, slots,
      [&](Index begin, Index end, PlainSum &acc) {
        acc.sum += k.density_sum(y, begin, end, args);
      },
      poll);
  if (stopped) *stopped = halted;
  PlainSum total;
  combine_in_order(slots, block_count(n, block), total);
  return total.sum;
}

}  // namespace vanomir
