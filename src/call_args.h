// Length checks for .Call arguments. Each raises an R error naming the
// argument, so they must be called only from frames that hold no C++ object
// with a destructor, and before the result is allocated.
#ifndef VANOMIR_CALL_ARGS_H
#define VANOMIR_CALL_ARGS_H

#include <Rinternals.h>

namespace vanomir {

// x must hold at least `min` elements.
void check_min_length(SEXP x, int min, const char *name);

// x must hold exactly 1 element or at least `n` (the first argument's
// length, long vectors included); returns 1 when its single element is to be
// recycled, else 0 (recycle_rule, frame_index.h). Nothing is read when n is 0.
int check_recyclable(SEXP x, R_xlen_t n, const char *name);

// x must hold at least `n` elements (no recycling).
void check_covers(SEXP x, R_xlen_t n, const char *name);

// The arguments of the resultant routines: y double; w NULL or double of y's
// length; group NULL or integer of y's length; ngroups a single count >= 1
// (1 without groups); n_threads not empty. Returns ngroups.
int check_resultant_args(SEXP y, SEXP w, SEXP group, SEXP ngroups, SEXP n_threads);

}  // namespace vanomir

#endif
