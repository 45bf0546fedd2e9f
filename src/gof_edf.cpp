// .Call entry: EDF statistics of the columns of a matrix of probability
// integral transforms, for the bootstrap tests of fit.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>

#include "args.h"
#include "edf_stats.h"
#include "routines.h"
#include "threads.h"

extern "C" SEXP gof_edf(SEXP u, SEXP n_rows, SEXP statistic, SEXP n_threads) {
  check_min_length(n_rows, 1, "n_rows");
  check_min_length(statistic, 1, "statistic");
  check_min_length(n_threads, 1, "n_threads");
  const int n = INTEGER(n_rows)[0];
  const int which = INTEGER(statistic)[0];
  const R_xlen_t len = Rf_xlength(u);
  // Testing n < 1 first keeps the remainder from dividing by zero. An empty 'u' passes and gives a
  // result of length 0.
  if (n < 1 || len % n != 0)
    Rf_error("'u' must hold whole columns of 'n_rows' >= 1 values");
  if (len / n > R_xlen_t(INT_MAX) || n == INT_MAX)
    Rf_error("'u' has too many columns");
  if (which < EDF_WATSON || which > EDF_ANDERSON_DARLING)
    Rf_error("'statistic' must be 0, 1 or 2");
  // The check above makes this narrowing exact: 12 values in rows of 4 give m = 3.
  const int m = static_cast<int>(len / n);
  const double *pu = REAL(u);

  // Allocated here, before the threaded call, because R's allocator must not be called from worker
  // threads.
  SEXP scratch = PROTECT(Rf_allocVector(REALSXP, len));
  SEXP count = PROTECT(Rf_allocVector(INTSXP, len + m));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, m));
  const int threads = kernel_threads(INTEGER(n_threads)[0]);
  edf_statistic_columns(pu, n, m, which, REAL(scratch), INTEGER(count),
                        REAL(out), threads);
  // Nothing allocates between this and the return, so the result cannot be collected.
  UNPROTECT(3);
  return out;
}
