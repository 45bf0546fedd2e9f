// The distribution function over vectors, in the kernel frame.
#include "frame_team.h"
#include "dist_vm_cdf.h"

namespace vanomir {

void pvm_each(const double *q, Index n, const VmCdfArgs &a, int threads, double *out,
              Poll poll, bool *stopped) {
  advise_huge_pages(out, sizeof(double) * static_cast<std::size_t>(n));
  // One set of parameters: the batch, which runs the series' route in
  // vector lanes (same bits as vm_cdf, element by element).
  const bool one = a.mu_one && a.kappa_one && a.from_one;
  const VmCdfKappa k_one = vm_cdf_kappa(one ? a.kappa[0] : 0.0);
  const bool halted = parallel_blocks(n, threads, [&](Index begin, Index end) {
    if (begin >= end) return;
    if (one) {
      vm_cdf_batch(q + begin, end - begin, a.mu[0], a.from[0], k_one, a.lower_tail,
                   a.log_p, out + begin);
      return;
    }
    double last = a.kappa[a.kappa_one ? 0 : begin];
    VmCdfKappa k = vm_cdf_kappa(last);
    for (Index i = begin; i < end; ++i) {
      const double kappa = a.kappa[a.kappa_one ? 0 : i];
      // Compare bits, not values: NaN never equals itself.
      if (!(kappa == last) && !(std::isnan(kappa) && std::isnan(last))) {
        last = kappa;
        k = vm_cdf_kappa(kappa);
      }
      out[i] = vm_cdf(q[i], a.mu[a.mu_one ? 0 : i], a.from[a.from_one ? 0 : i], k,
                      a.lower_tail, a.log_p);
    }
  }, poll);
  if (stopped) *stopped = halted;
}

void qvm_each(const double *p, Index n, const VmCdfArgs &a, int threads, double *out,
              double *evaluations, Poll poll, bool *stopped) {
  advise_huge_pages(out, sizeof(double) * static_cast<std::size_t>(n));
  double total = 0.0;
  const bool halted = parallel_blocks(n, threads, [&](Index begin, Index end) {
    if (begin >= end) return;
    double last = a.kappa[a.kappa_one ? 0 : begin];
    VmCdfKappa k = vm_cdf_kappa(last);
    double count = 0.0;
    for (Index i = begin; i < end; ++i) {
      const double kappa = a.kappa[a.kappa_one ? 0 : i];
      if (!(kappa == last) && !(std::isnan(kappa) && std::isnan(last))) {
        last = kappa;
        k = vm_cdf_kappa(kappa);
      }
      int evals = 0;
      out[i] = vm_quantile(p[i], a.mu[a.mu_one ? 0 : i], a.from[a.from_one ? 0 : i], k,
                           a.lower_tail, a.log_p, &evals);
      count += evals;
    }
    // Whole numbers: the sum is exact in any order.
#ifdef _OPENMP
#pragma omp atomic
#endif
    total += count;
  }, poll);
  if (evaluations) *evaluations = total;
  if (stopped) *stopped = halted;
}

}  // namespace vanomir
