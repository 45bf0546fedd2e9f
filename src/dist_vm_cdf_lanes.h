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

// The widest form this CPU runs.
VmChordSum chord_sum_best();

}  // namespace vanomir

#endif
