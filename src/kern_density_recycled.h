// The von Mises density with a mean direction and concentration per element,
// recycled as R's arithmetic recycles, over raw arrays (no R types).
#ifndef VANOMIR_KERN_DENSITY_RECYCLED_H
#define VANOMIR_KERN_DENSITY_RECYCLED_H

#include <cmath>
#include <cstddef>
#include <limits>

#include "dist_vm_logdensity.h"
#include "frame_index.h"
#include "num_constants.h"

namespace vanomir {

// Log-density at x for mean direction mu and concentration kappa, with
// log_i0e = log(I0(kappa) e^-kappa):
//   -2 kappa sin^2((x - mu)/2) - log(2 pi) - log_i0e,
// which is kappa (cos(x - mu) - 1) - log(2 pi I0(kappa) e^-kappa) without
// the cancellation of cos(d) - 1 near the mode (the cosine form has an
// absolute error of kappa ulps there: 5.7% in the density at kappa = 1e15).
// The factors go in the order (-2 sq) kappa so that sq = 0 gives 0 even at
// kappa = DBL_MAX, where -2 kappa overflows. As dnorm does: a NaN
// argument gives x + mu + kappa (NA stays NA); kappa < 0 or infinite mu give
// NaN; kappa = Inf is the point mass at mu, +Inf there and -Inf elsewhere.
inline double vm_log_density_at(double x, double mu, double kappa,
                                double log_i0e) {
  if (std::isnan(x) || std::isnan(mu) || std::isnan(kappa)) return x + mu + kappa;
  if (kappa < 0.0 || std::isinf(mu)) return std::numeric_limits<double>::quiet_NaN();
  const double h = std::sin(0.5 * (x - mu));
  const double sq = h * h;
  if (std::isinf(kappa)) {
    if (std::isnan(sq)) return sq;
    return sq == 0.0 ? kappa : -kappa;
  }
  return (-2.0 * sq) * kappa - kLog2Pi - log_i0e;
}

// out[i] for i < n: the log-density (log_flag) or density at x[i % n_x]
// with mu[i % n_mu], kappa[i % n_kappa] and log_i0e[i % n_kappa] (all
// lengths >= 1), split over `threads` (from team_threads()). With a poll,
// the master thread calls it between pieces and the pass stops early when it
// returns true; the result is then true and `out` incomplete.
bool vm_density_recycled(std::ptrdiff_t n, const double *x, std::ptrdiff_t n_x,
                         const double *mu, std::ptrdiff_t n_mu,
                         const double *kappa, const double *log_i0e,
                         std::ptrdiff_t n_kappa, bool log_flag, int threads,
                         double *out, Poll poll = Poll{});

}  // namespace vanomir

#endif
