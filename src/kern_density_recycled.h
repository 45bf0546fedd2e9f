// The von Mises density with a mean direction and concentration per element,
// recycled as R's arithmetic recycles, over raw arrays (no R types).
#ifndef VANOMIR_KERN_DENSITY_RECYCLED_H
#define VANOMIR_KERN_DENSITY_RECYCLED_H

#include <cstddef>

#include "dist_vm_logdensity.h"
#include "frame_index.h"

namespace vanomir {

// out[i] for i < n: the log-density (log_flag) or density at x[i % n_x]
// with mu[i % n_mu], kappa[i % n_kappa] and log_i0e[i % n_kappa] (all
// lengths >= 1), split over `threads` (from team_threads()). A null log_i0e
// is log_i0_scaled() of each concentration, on the team's threads. With a poll,
// the master thread calls it between pieces and the pass stops early when it
// returns true; the result is then true and `out` incomplete.
bool vm_density_recycled(std::ptrdiff_t n, const double *x, std::ptrdiff_t n_x,
                         const double *mu, std::ptrdiff_t n_mu,
                         const double *kappa, const double *log_i0e,
                         std::ptrdiff_t n_kappa, bool log_flag, int threads,
                         double *out, Poll poll = Poll{});

}  // namespace vanomir

#endif
