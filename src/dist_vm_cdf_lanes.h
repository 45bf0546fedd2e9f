// The quadrature sums of dist_vm_cdf.cpp, one per form of lanes.
#ifndef VANOMIR_DIST_VM_CDF_LANES_H
#define VANOMIR_DIST_VM_CDF_LANES_H

#include "dist_vm_cdf.h"
#include "simd_dispatch.h"

namespace vanomir {

// sum_i w[i] exp(sign kappa g_i - shift) / sqrt(other^2 - 2 g_i), with
// eta_i = len x[i] and g_i = eta_i (chord + eta_i / 2).
double chord_sum_portable(const double *x, const double *w, int n, double chord,
                          double other, double len, double sign, double shift,
                          double kappa);

#if defined(VANOMIR_HAVE_LIBMVEC) && defined(VANOMIR_SIMD_X86)
double chord_sum_avx2(const double *x, const double *w, int n, double chord,
                      double other, double len, double sign, double shift,
                      double kappa);
#endif

// phi - sin(phi) for the series' tail: below phi = 1 by its Taylor series
// sum_{m >= 1} (-1)^(m+1) phi^(2m+1) / (2m+1)!, to phi^21 (the next term is
// below 1e-20 of the first at phi = 1), so that it keeps its relative
// accuracy as phi goes to 0.
inline double vm_series_rest(double phi, double sin_phi) {
  if (phi >= 1.0) return phi - sin_phi;
  const double z = phi * phi;
  double t = -1.0 / 51090942171709440000.0;
  t = 1.0 / 121645100408832000.0 + z * t;
  t = -1.0 / 355687428096000.0 + z * t;
  t = 1.0 / 1307674368000.0 + z * t;
  t = -1.0 / 6227020800.0 + z * t;
  t = 1.0 / 39916800.0 + z * t;
  t = -1.0 / 362880.0 + z * t;
  t = 1.0 / 5040.0 + z * t;
  t = -1.0 / 120.0 + z * t;
  t = 1.0 / 6.0 + z * t;
  return phi * z * t;
}

// The series' tails (VmSeriesTails), with the C library's sin and cos, and
// on AVX2 with libmvec's.
void series_tails_portable(const double *phi, int n, const VmCdfKappa &k, double *out);
#if defined(VANOMIR_HAVE_LIBMVEC) && defined(VANOMIR_SIMD_X86)
void series_tails_avx2(const double *phi, int n, const VmCdfKappa &k, double *out);
#endif
VmSeriesTails series_tails_best();

// The widest form this CPU runs.
VmChordSum chord_sum_best();

}  // namespace vanomir

#endif
