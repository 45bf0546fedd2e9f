/*
 * Splits the n outputs into blocks over the team, each block walking the recycled inputs with its
 * own wrapping counters and its own cached Bessel term. Blocks share only inputs they read, and
 * write separate ranges of out. The stop result of parallel_blocks goes straight back to the
 * caller.
 */
#include "kern_density_recycled.h"

#include "frame_team.h"

namespace vanomir {

namespace {

void density_range(std::ptrdiff_t begin, std::ptrdiff_t end, const double *x,
                   std::ptrdiff_t n_x, const double *mu, std::ptrdiff_t n_mu,
                   const double *kappa, const double *log_i0e,
                   std::ptrdiff_t n_kappa, bool log_flag, double *out) {
  // The remainders are taken once; later steps wrap by comparison. With n_x = 3, a block from 7
  // starts at x[1].
  std::ptrdiff_t ix = begin % n_x, im = begin % n_mu, ik = begin % n_kappa;
  // Without the caller's terms, each is formed here, once per run of equal
  // concentrations (-0.0 and 0.0 alike give 0).
  double k_last = 0.0, c_last = 0.0;
  for (std::ptrdiff_t i = begin; i < end; ++i) {
    double c;
    if (log_i0e) {
      c = log_i0e[ik];
    } else {
      const double k = kappa[ik];
      // Written so that a NaN, unequal even to itself, enters the branch and gets the term 0.0.
      if (!(k == k_last)) {
        k_last = k;
        c_last = (k >= 0.0 && std::isfinite(k)) ? log_i0_scaled(k) : 0.0;
      }
      c = c_last;
    }
    const double v = vm_log_density_at(x[ix], mu[im], kappa[ik], c);
    out[i] = log_flag ? v : std::exp(v);
    if (++ix == n_x) ix = 0;
    if (++im == n_mu) im = 0;
    if (++ik == n_kappa) ik = 0;
  }
}

}  // namespace

bool vm_density_recycled(std::ptrdiff_t n, const double *x, std::ptrdiff_t n_x,
                         const double *mu, std::ptrdiff_t n_mu,
                         const double *kappa, const double *log_i0e,
                         std::ptrdiff_t n_kappa, bool log_flag, int threads,
                         double *out, Poll poll) {
  advise_huge_pages(out, sizeof(double) * static_cast<std::size_t>(n));
  return parallel_blocks(
      n, threads,
      [&](Index begin, Index end) {
        density_range(begin, end, x, n_x, mu, n_mu, kappa, log_i0e, n_kappa,
                      log_flag, out);
      },
      poll);
}

}  // namespace vanomir
