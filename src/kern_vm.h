// The von Mises kernels over raw arrays. `threads` is a team size from
// team_threads(). With a `poll`, the master thread calls it
// between pieces of its block and the kernel stops early when it returns
// true, setting *stopped (the results are then incomplete).
#ifndef VANOMIR_KERN_VM_H
#define VANOMIR_KERN_VM_H

#include <cmath>

#include "frame_team.h"
#include "num_constants.h"

namespace vanomir {
// log(2 pi) to six decimals, as circ_density's c takes it: a fixed
// convention of that routine, not the constant itself (num_constants.h). The
// R functions call circ_density_mu_kappa, which takes the full constant.
constexpr double kLog2PiSixDecimals = 1.837877;

// The parameters of circ_density and circ_score from theta.
struct VmParams {
  double mu;     // location, 2 atan(theta1)
  double kappa;  // concentration, exp(theta2)
};

inline VmParams vm_transform(const double *theta) {
  return VmParams{2.0 * std::atan(theta[0]), std::exp(theta[1])};
}

// The density kernels' constant c from log_i0e = log(I0(kappa) e^-kappa).
inline double vm_density_constant(double log_i0e) {
  return -kLog2PiSixDecimals - log_i0e;
}

// The same with log(2 pi) to full precision, for the routines that take mu
// and kappa as they are (circ_density_mu_kappa).
inline double vm_density_constant_exact(double log_i0e) {
  return -kLog2Pi - log_i0e;
}

// The score kernels' b = 2 kappa / (tan(mu/2)^2 + 1): d mu / d theta1
// through tan(mu/2), not theta1 itself.
inline double vm_score_b(double mu, double kappa) {
  const double t = std::tan(mu * 0.5);
  return (kappa + kappa) / (t * t + 1.0);
}

// Above this concentration kappa + kappa overflows (half the largest double).
constexpr double kScoreHalveAbove = 0x1.fffffffffffffp+1022;

// b / 2 = kappa / (tan(mu/2)^2 + 1), finite for every finite kappa. Past
// kScoreHalveAbove, where b itself may overflow though s1 = sin(y - mu) b
// need not, the kernels run on b / 2 and their s1 is doubled afterwards:
// exact, as doubling is, and infinite only where s1 itself is.
inline double vm_score_half_b(double mu, double kappa) {
  const double t = std::tan(mu * 0.5);
  return kappa / (t * t + 1.0);
}

// Log-density (log_flag) or density of each y[i] into out[i], with
// c = vm_density_constant(log(I0(kappa) e^-kappa)); a NaN y[i] (NA
// included) is passed on as it is.
void vm_density_each(const double *y, Index n, double mu, double kappa, double c,
                     bool log_flag, int threads, double *out,
                     Poll poll = Poll{}, bool *stopped = nullptr);

// Sum over y of the log-density (log_flag) or of the density.
double vm_density_sum(const double *y, Index n, double mu, double kappa, double c,
                      bool log_flag, int threads,
                      Poll poll = Poll{}, bool *stopped = nullptr);

// Score with respect to (theta1, theta2) of each y[i]: s1 into out1[i], s2
// into out2[i]. b = 2 kappa / (tan(mu/2)^2 + 1), a = I1(kappa)/I0(kappa).
void vm_score_each(const double *y, Index n, double mu, double kappa, double b,
                   double a, int threads, double *out1, double *out2,
                   Poll poll = Poll{}, bool *stopped = nullptr);

// Summed score: totals into sum[0], sum[1].
void vm_score_sum(const double *y, Index n, double mu, double kappa, double b,
                  double a, int threads, double sum[2],
                  Poll poll = Poll{}, bool *stopped = nullptr);

}  // namespace vanomir

#endif
