// .Call entry: EDF statistics of the columns of a matrix of angles, each
// transformed by the von Mises distribution function at its own parameters,
// for the bootstrap tests of fit.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>

#include "call_args.h"
#include "call_interrupt.h"
#include "dist_edf_stats.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

extern "C" SEXP gof_edf(SEXP y, SEXP n_rows, SEXP mu, SEXP kappa,
                        SEXP statistic, SEXP n_threads) {
  check_min_length(n_rows, 1, "n_rows");
  check_min_length(statistic, 1, "statistic");
  check_min_length(n_threads, 1, "n_threads");
  const int n = INTEGER(n_rows)[0];
  const int which = INTEGER(statistic)[0];
  const R_xlen_t len = Rf_xlength(y);
  if (n < 1 || len % n != 0)
    Rf_error("'y' must hold whole columns of 'n_rows' >= 1 values");
  if (len / n > R_xlen_t(INT_MAX) || n == INT_MAX)
    Rf_error("'y' has too many columns");
  if (which < static_cast<int>(EdfStatistic::Watson) ||
      which > static_cast<int>(EdfStatistic::AndersonDarling))
    Rf_error("'statistic' must be 0, 1 or 2");
  const int m = static_cast<int>(len / n);
  if (Rf_xlength(mu) < m || Rf_xlength(kappa) < m)
    Rf_error("'mu' and 'kappa' must have one element per column of 'y'");
  const double *py = REAL(y);

  // The columns are the units of work: no more threads than columns, and
  // work space for one column per thread of the team.
  const int team = team_threads(INTEGER(n_threads)[0], len);
  const int threads = team < m ? team : (m > 0 ? m : 1);
  const R_xlen_t slices = threads;
  SEXP u = PROTECT(Rf_allocVector(REALSXP, slices * n));
  SEXP sorted = PROTECT(Rf_allocVector(REALSXP, slices * n));
  SEXP count = PROTECT(Rf_allocVector(INTSXP, slices * (R_xlen_t(n) + 1)));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, m));
  if (edf_statistic_columns(py, n, m, REAL(mu), REAL(kappa),
                            static_cast<EdfStatistic>(which), REAL(u),
                            REAL(sorted), INTEGER(count), REAL(out), threads,
                            interrupt_poll())) {
    UNPROTECT(4);
    reraise_interrupt();
  }
  UNPROTECT(4);
  return out;
}
