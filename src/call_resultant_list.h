// The list that the resultant entries return (grouped, keyed or not), built
// in two steps so that every allocation happens before the kernel runs.
#ifndef VANOMIR_CALL_RESULTANT_LIST_H
#define VANOMIR_CALL_RESULTANT_LIST_H

#define R_NO_REMAP
#include <Rinternals.h>

#include "kern_resultant.h"

namespace vanomir {

// n, C, S, n_missing, distinct, n_kept (one element per group), bad_weights
// and bad_groups; with_range adds lo, hi and first_missing (one each). The
// result is unprotected.
SEXP resultant_list_alloc(int groups, bool with_range);

// Fills the per-group fields and the two counts from the kernel's totals.
void resultant_list_fill(SEXP out, const ResultantSums *totals, int groups, bool weighted,
                         Index bad_groups);

}  // namespace vanomir

#endif
