// The von Mises kernels over raw arrays. `threads` is a team size already
// capped by kernel_threads(). With a `poll`, the master thread calls it
// between pieces of its block and the kernel stops early when it returns
// true, setting *stopped (the results are then incomplete).
#ifndef VANOMIR_KERN_VM_H
#define VANOMIR_KERN_VM_H

#include "frame_team.h"

namespace vanomir {
// log(2 pi) to six decimals, as the density routine's c takes it: a fixed
// convention of that routine, whose R layer adds back the remainder
// (R/dvm.R), not the constant itself (num_constants.h).
constexpr double kLog2PiSixDecimals = 1.837877;
}  // namespace vanomir

// Log-density (log_flag) or density of each y[i] into out[i].
// c = -kLog2PiSixDecimals - log(I0(kappa) e^-kappa).
void vm_density_each(const double *y, Index n, double mu, double kappa, double c,
                     bool log_flag, int threads, double *out,
                     KernelPoll poll = nullptr, bool *stopped = nullptr);

// Sum over y of the log-density (log_flag) or of the density.
double vm_density_sum(const double *y, Index n, double mu, double kappa, double c,
                      bool log_flag, int threads,
                      KernelPoll poll = nullptr, bool *stopped = nullptr);

// Score with respect to (theta1, theta2) of each y[i]: s1 into out1[i], s2
// into out2[i]. b = 2 kappa / (tan(mu/2)^2 + 1), a = I1(kappa)/I0(kappa).
void vm_score_each(const double *y, Index n, double mu, double kappa, double b,
                   double a, int threads, double *out1, double *out2,
                   KernelPoll poll = nullptr, bool *stopped = nullptr);

// Summed score: totals into sum[0], sum[1].
void vm_score_sum(const double *y, Index n, double mu, double kappa, double b,
                  double a, int threads, double sum[2],
                  KernelPoll poll = nullptr, bool *stopped = nullptr);

#endif
