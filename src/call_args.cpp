/*
 * Checks the lengths, and for the resultant routines also the types, of .Call arguments before
 * their data is read. A violation leaves through Rf_error, so a normal return means that the
 * checks passed. Lengths come from Rf_xlength, which also measures long vectors, and recycle_rule
 * decides on recycling while the code here turns its answer into a flag or an error.
 */
#include "call_args.h"

#include "frame_index.h"

namespace vanomir {

// Lengths are printed as doubles: R_xlen_t has no portable printf format,
// and a double holds every length R allows exactly.

void check_min_length(SEXP x, int min, const char *name) {
  const R_xlen_t len = Rf_xlength(x);
  if (len < min)
    Rf_error("'%s' must have at least %d element%s, not %.0f", name, min,
             min == 1 ? "" : "s", static_cast<double>(len));
}

int check_recyclable(SEXP x, R_xlen_t n, const char *name) {
  const R_xlen_t len = Rf_xlength(x);
  switch (recycle_rule(len, n)) {
    case Recycle::Each:
      return 0;
    case Recycle::One:
      return 1;
    case Recycle::Invalid:
      break;
  }
  // For n = 1 the general message would read "length 1 or at least 1", hence the shorter one.
  if (n == 1)
    Rf_error("'%s' must have length 1, not %.0f", name, static_cast<double>(len));
  Rf_error("'%s' must have length 1 or at least %.0f (the length of the first "
           "argument), not %.0f", name, static_cast<double>(n),
           static_cast<double>(len));
  return 0;
}

void check_covers(SEXP x, R_xlen_t n, const char *name) {
  const R_xlen_t len = Rf_xlength(x);
  if (len < n)
    Rf_error("'%s' must have at least %.0f elements (the length of the first "
             "argument), not %.0f", name, static_cast<double>(n),
             static_cast<double>(len));
}

int check_resultant_args(SEXP y, SEXP w, SEXP group, SEXP ngroups, SEXP n_threads) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  const R_xlen_t n = Rf_xlength(y);
  if (!Rf_isNull(w) && (TYPEOF(w) != REALSXP || Rf_xlength(w) != n))
    Rf_error("'weights' must be NULL or a double vector as long as 'y'");
  if (!Rf_isNull(group) && (TYPEOF(group) != INTSXP || Rf_xlength(group) != n))
    Rf_error("'group' must be NULL or an integer vector as long as 'y'");
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) < 1)
    Rf_error("'n_threads' must be an integer vector of at least 1 element");
  if (TYPEOF(ngroups) != INTSXP || Rf_xlength(ngroups) != 1)
    Rf_error("'ngroups' must be a single integer");
  // The type and length tests above must come first: INTEGER needs an integer vector, and element
  // 0 must exist.
  const int g = INTEGER(ngroups)[0];
  // With a NULL group, ngroups = 3 is rejected and 1 passes; NA_INTEGER is the smallest int, so it
  // also fails g < 1.
  if (g == NA_INTEGER || g < 1 || (Rf_isNull(group) && g != 1))
    Rf_error("'ngroups' must be a single count >= 1 (1 without 'group')");
  return g;
}

}  // namespace vanomir
