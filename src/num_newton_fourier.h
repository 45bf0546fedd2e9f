// Newton-Fourier iteration for the circular concentration, without R.
#ifndef VANOMIR_NUM_NEWTON_FOURIER_H
#define VANOMIR_NUM_NEWTON_FOURIER_H

namespace vanomir {

// The kappa with I1(kappa)/I0(kappa) = rho, from at most `budget` iterations
// started at the Amos bounds. *crossed is set when the ends passed each other
// by more than the closing tolerance (the caller reports it).
//
// Accuracy: the iteration evaluates the ratio by the continued fraction with
// tolerance 1e-6, and that error, divided by a slope A' near 1/(2 kappa^2),
// bounds the root's: about 1e-5 relative for rho up to 0.9, 2.4e-5 up to
// 0.99. Beyond, the ends can leave the starting bounds (they cross near
// rho = 0.9994, with the no-convergence message); the result is then held
// to those bounds, which hold the root and are about 1.5 / kappa wide
// relative: at most 0.17% off (near rho = 0.9994), 0.03% at rho = 0.9999.
// At rho = 1 - 2^-53 (kappa = 4.5e15), where a step gives NaN, the result
// is their midpoint. For full accuracy use the package's R function
// solve_kappa(), which refines this start by Newton steps on an accurate
// ratio.
double newton_fourier_kappa(double rho, int budget, bool *crossed);

}  // namespace vanomir

#endif
