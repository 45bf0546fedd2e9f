// One pass of von Mises regression over raw arrays: the log-likelihood, its
// score and its observed and expected information, free of R types so that
// native tests can drive it.
//
// Observation i has mean direction mu_i = mu0 + 2 atan(x_i' beta) and
// concentration kappa_i = exp(z_i' gamma); theta = (mu0, beta, gamma) holds
// P = 1 + p + q values. x is n x p and z is n x q, column-major.
#ifndef VANOMIR_KERN_VM_REG_H
#define VANOMIR_KERN_VM_REG_H

#include <cstddef>

#include "frame_index.h"

namespace vanomir {

struct VmRegData {
  const double *y;  // angles in radians
  const double *w;  // frequency weights, or null for all 1
  Index n;
  const double *x;  // n x p, may be null when p is 0
  int p;
  const double *z;  // n x q, q >= 1
  int q;
};

enum class VmRegStatus { Ok, NoMemory, Stopped };

// Which sums a pass forms: the log-likelihood alone (for a line search), or
// with the score and both informations.
enum class VmRegWhat { LogLik, All };

// The length of a pass's output for P parameters: the log-likelihood, the
// score (P), the Hessian of the log-likelihood (P x P, column-major, both
// triangles) and the expected information (P x P).
inline Index vm_reg_width(int P) {
  return 1 + P + 2 * static_cast<Index>(P) * P;
}

// Sums over the observations in fixed blocks added in block order: the same
// bits for every thread count. A non-finite term (a concentration that
// overflows, say) makes the log-likelihood non-finite rather than being
// skipped. `out` holds vm_reg_width(P) values (for VmRegWhat::LogLik only
// out[0] is written). `threads` is a team size from team_threads().
VmRegStatus vm_reg_sums(const VmRegData &d, const double *theta, VmRegWhat what,
                        int threads, double *out, Poll poll = Poll{});

}  // namespace vanomir

#endif
