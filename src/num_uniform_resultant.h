// Exact null distributions of the Rayleigh and V statistics: the length R and
// the projection V = sum cos(theta_i - mu0) of the resultant of n independent
// uniform angles. Not exported; reachable by the native tests.
#ifndef VANOMIR_NUM_UNIFORM_RESULTANT_H
#define VANOMIR_NUM_UNIFORM_RESULTANT_H

#include <complex>

namespace vanomir {

// P(R >= n rbar) for n >= 1 uniform angles: 1 for n = 1 (R is 1) and for
// rbar <= 0, 0 for rbar >= 1 (n >= 2), NaN for NaN.
double uniform_resultant_upper(long n, double rbar);

// P(V >= n c0) for n >= 1 uniform angles: 1 for c0 <= -1, 0 for c0 >= 1,
// NaN for NaN.
double uniform_projection_upper(long n, double c0);

// The pieces, for the native tests: exp(-z) I0(z), exp(-z) I1(z) for
// |z| < 30 (any phase) or Re z >= 0, and exp(z) K1(z) for Re z > 0 or
// |z| >= 30 with |arg z| < pi (see num_uniform_resultant.cpp).
std::complex<double> scaled_bessel_i0(std::complex<double> z);
std::complex<double> scaled_bessel_i1(std::complex<double> z);
std::complex<double> scaled_bessel_k1(std::complex<double> z);

}  // namespace vanomir

#endif
