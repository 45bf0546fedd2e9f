// The resultant pass with the second trigonometric moment: per group, besides
// the sums of the resultant kernel (kern_resultant.h), the sums of w cos 2y
// and w sin 2y, from the same vector cosines and sines in the same pass.
// Compensated sums reduced in fixed blocks, so the same bits for every
// thread count.
#ifndef VANOMIR_KERN_RESULTANT_MOMENTS_H
#define VANOMIR_KERN_RESULTANT_MOMENTS_H

#include "num_compensated_sum.h"
#include "frame_index.h"
#include "kern_resultant_sums.h"

namespace vanomir {

struct MomentSums {
  ResultantSums r;
  CompensatedSum c2;  // sum of w cos 2y
  CompensatedSum s2;  // sum of w sin 2y

  void combine(const MomentSums &o) {
    r.combine(o.r);
    c2.combine(o.c2);
    s2.combine(o.s2);
  }
};

// Observations per block, from n and ngroups alone, and the slots (blocks
// times ngroups + 1, the last of each block counting invalid codes) that
// the caller provides.
Index moment_block_size(Index n, int ngroups);
Index moment_slots(Index n, int ngroups);

// The sums of y[0, n) (w null: weights 1; group null: one group) into
// totals[0, ngroups); codes outside 1..ngroups are counted in *bad_group.
// lo, hi and first_missing are kept for every group. Returns true if poll
// stopped the work (totals then unset).
bool vm_moment_sums(const double *y, const double *w, const int *group, Index n, int ngroups,
                    int threads, MomentSums *slots, MomentSums *totals, Index *bad_group,
                    Poll poll);

}  // namespace vanomir

#endif
