// Linear binning of angles onto a regular grid of the circle, the first step
// of the binned kernel density estimate. Free of R types.
//
// Each angle y (radians, any range) falls between grid points j and j + 1
// (mod m) of the grid 2 pi j / m; its weight goes to both, in proportion
// 1 - t and t to its distance t (in grid steps) from point j. The shares are
// accumulated as 64-bit integers in units of 1 / scale (fixed point): integer
// sums do not depend on the order of the additions, so each thread bins its
// own static block into its own histogram and the histograms are added in any
// order, and the result has the same bits for every thread count.
#ifndef VANOMIR_KERN_KDE_BIN_H
#define VANOMIR_KERN_KDE_BIN_H

#include <cstdint>

#include "frame_index.h"

namespace vanomir {

// The fixed-point unit for angles whose weights total `total` (> 0, finite):
// the power of two 2^e with total * 2^e <= 2^62, so that every sum of shares
// stays below 2^63 even after the rounding of each share.
double kde_bin_scale(double total);

// Bins y[0, n) (w null: weight 1 each) onto m >= 1 grid points into
// out[0, m) (the total weight per point, as doubles; they add up to the
// total weight to within the rounding of the fixed point, n / 2^62
// relative). work holds threads * m integers, uninitialised, owned by the
// caller; threads is a team size from team_threads(). Non-finite angles, and
// angles whose weight is not finite and >= 0, are left out and counted in
// *skipped. Returns true if poll stopped the work (out is then unset).
bool kde_linear_bin(const double *y, const double *w, Index n, Index m, int threads,
                    std::int64_t *work, double *out, Index *skipped, Poll poll);

}  // namespace vanomir

#endif
