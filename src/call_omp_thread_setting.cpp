// .Call entry: the calling thread's OpenMP setting (omp_get_max_threads()),
// which the tests read to check what each routine leaves behind: the
// routines of the first release leave 1, every later one the caller's own.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_routines.h"

#ifdef _OPENMP
#include <omp.h>
#endif

// set: NULL, or a count >= 1 to set first. NA without OpenMP.
extern "C" SEXP omp_thread_setting(SEXP set) {
  if (!Rf_isNull(set) && (TYPEOF(set) != INTSXP || Rf_xlength(set) != 1 ||
                          INTEGER(set)[0] == NA_INTEGER || INTEGER(set)[0] < 1))
    Rf_error("'set' must be NULL or a single count >= 1");
#ifdef _OPENMP
  if (!Rf_isNull(set)) omp_set_num_threads(INTEGER(set)[0]);
  return Rf_ScalarInteger(omp_get_max_threads());
#else
  return Rf_ScalarInteger(NA_INTEGER);
#endif
}
