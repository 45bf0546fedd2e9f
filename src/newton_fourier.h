// Newton-Fourier iteration for the circular concentration, without R.
#ifndef VANOMIR_NEWTON_FOURIER_H
#define VANOMIR_NEWTON_FOURIER_H

// The kappa with I1(kappa)/I0(kappa) = rho, from at most `budget` iterations
// started at the Amos bounds. *crossed is set when the ends passed each other
// by more than the closing tolerance (the caller reports it).
double newton_fourier_kappa(double rho, int budget, bool *crossed);

#endif
