// Threaded passes over an n x d matrix of unit vectors stored by columns (row
// i, column j at x[i + j n]): the von Mises-Fisher density and the sums a fit
// needs. Free of R types.
#ifndef VANOMIR_KERN_VMF_H
#define VANOMIR_KERN_VMF_H

#include "frame_index.h"

namespace vanomir {

// How far a row's squared length may be from 1: rows of unit length to
// 1e-8, with room for the rounding of the squares' sum.
constexpr double kUnitTolerance = 2.0000001e-8;

// out[i] = log_c + kappa mu'x_i (its exp unless take_log). Rows holding a NaN
// give NaN. *first_bad is the first row (without NaN) whose squared length is
// further than kUnitTolerance from 1, or -1. Each row's value is computed by
// the same operations in the same order whatever the thread count. Returns
// true if poll stopped the work.
bool vmf_density_rows(const double *x, Index n, int d, const double *mu, double kappa,
                      double log_c, bool take_log, int threads, double *out,
                      Index *first_bad, Poll poll);

// The weighted sums of a fit: total[0] the sum of the weights (the count
// without weights), total[1 + j] the sum of w_i x_ij, and total_lo[] what
// those doubles miss of the compensated sums (hi + lo is the sum to about
// eps^2 relative, so that sums of parts combine without a rounding); rows holding a NaN are
// left out and counted in *n_missing. Compensated sums over blocks of a size
// fixed by n, combined in order: the same bits for every thread count.
// *first_bad as for vmf_density_rows. w may be null. `slots` is scratch of
// 2 (d + 1) vmf_sum_blocks(n) doubles. Returns true if stopped.
Index vmf_sum_blocks(Index n);
bool vmf_column_sums(const double *x, Index n, int d, const double *w, int threads,
                     double *slots, double *total, double *total_lo, Index *n_missing,
                     Index *first_bad, Poll poll);

// sum_i w_i |x_i - mu|^2 / 2 over the rows without NaN, which for unit rows
// is sum_i w_i (1 - mu'x_i) without its cancellation near mu. `slots`:
// 2 vmf_sum_blocks(n) doubles.
bool vmf_dispersion(const double *x, Index n, int d, const double *w, const double *mu,
                    int threads, double *slots, double *total, Poll poll);

}  // namespace vanomir

#endif
