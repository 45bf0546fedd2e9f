// The resultant kernel over raw arrays: per group, the sum of the weights,
// of w cos y and of w sin y in one pass, and in a second pass the dispersion
// sum of w 2 sin^2((y - ref) / 2) about a reference direction. Sums are
// compensated and reduced in fixed blocks (frame_team.h), so they have the
// same bits for every thread count. `threads` is a team size from
// team_threads().
#ifndef VANOMIR_KERN_RESULTANT_H
#define VANOMIR_KERN_RESULTANT_H

#include "num_compensated_sum.h"
#include "frame_team.h"
#include "frame_index.h"
#include "kern_resultant_sums.h"
#include "kern_group_keys.h"

namespace vanomir {

// Blocks are at most this many (frame_team.h's kStackBlocks), so the
// ungrouped form's slots fit on the caller's stack (about 22 KiB).
constexpr Index kResultantMaxBlocks = kStackBlocks;

// Observations per block, from n and ngroups alone (never the thread count):
// stack_block_size(n) (frame_team.h); the grouped
// form (fewer blocks when there are many groups) keeps its per-group slots
// within 16 MiB.
Index resultant_block_size(Index n, int ngroups, bool grouped);

// Slots the caller provides: resultant_slots for vm_resultant_sums, one
// block's worth being ngroups + 1 entries (the last counts invalid group
// codes); dispersion_slots for vm_dispersion_sums.
Index resultant_slots(Index n, int ngroups, bool grouped);
Index dispersion_slots(Index n, int ngroups, bool grouped);

// The sums of y[0, n) (w null: weights 1; group null: one group, ngroups 1;
// else codes 1..ngroups, any other code counted in *bad_group and its angle
// left out) into totals[0, ngroups). slots and totals are the caller's,
// uninitialised. Returns true if poll stopped the work (totals then unset).
// Grouped, totals[0].lo and .hi are the least and greatest non-NaN angle of
// the whole vector (whatever its codes), for the caller's units check.
bool vm_resultant_sums(const double *y, const double *w, const int *group, Index n,
                       int ngroups, int threads, ResultantSums *slots,
                       ResultantSums *totals, Index *bad_group, Poll poll);

// Dispersion sums about ref[g - 1] for group g, NaN angles and invalid group
// codes left out (the weights are taken as they are: check them with
// vm_resultant_sums first).
bool vm_dispersion_sums(const double *y, const double *w, const int *group, Index n,
                        const double *ref, int ngroups, int threads,
                        CompensatedSum *slots, CompensatedSum *totals, Poll poll);

// The same two passes grouped by the values of a double vector: group[i]
// is looked up in table (kern_group_keys.h), whose codes run 1..ngroups; a
// value not in it counts in *bad_group (the dispersion pass leaves it out).
bool vm_resultant_sums_keyed(const double *y, const double *w, const double *group,
                             const GroupKeyTable &table, Index n, int ngroups, int threads,
                             ResultantSums *slots, ResultantSums *totals, Index *bad_group,
                             Poll poll);
bool vm_dispersion_sums_keyed(const double *y, const double *w, const double *group,
                              const GroupKeyTable &table, Index n, const double *ref,
                              int ngroups, int threads, CompensatedSum *slots,
                              CompensatedSum *totals, Poll poll);

}  // namespace vanomir

#endif
