// .Call entry: the von Mises-Fisher density of each row of a matrix.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "kern_vmf.h"
#include "num_vmf_norm.h"

using namespace vanomir;

// x: a double matrix of n rows and d = length(mu) >= 2 columns; kappa one
// finite number >= 0. The result carries the attribute "bad_row": the first
// row (1-based) that is not a unit vector to 1e-8, or 0.
extern "C" SEXP vmf_density(SEXP x, SEXP mu, SEXP kappa, SEXP log_flag, SEXP n_threads) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x)) Rf_error("'x' must be a double matrix");
  if (TYPEOF(mu) != REALSXP) Rf_error("'mu' must be a double vector");
  const int d = Rf_ncols(x);
  if (d < 2 || Rf_xlength(mu) != d) Rf_error("'mu' must have one element per column of 'x' (at least 2)");
  if (TYPEOF(kappa) != REALSXP || Rf_xlength(kappa) != 1 || !(REAL(kappa)[0] >= 0) ||
      !R_FINITE(REAL(kappa)[0]))
    Rf_error("'kappa' must be a single finite number >= 0");
  if (TYPEOF(log_flag) != LGLSXP || Rf_xlength(log_flag) != 1 || LOGICAL(log_flag)[0] == NA_LOGICAL)
    Rf_error("'log' must be TRUE or FALSE");
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) != 1 || INTEGER(n_threads)[0] < 1)
    Rf_error("'threads' must be a single count >= 1");
  const R_xlen_t n = Rf_nrows(x);
  const double k = REAL(kappa)[0];
  const double log_c = vmf_log_norm(static_cast<double>(d), k);
  const int threads = team_threads(INTEGER(n_threads)[0], n * d);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  Index bad = -1;
  if (n > 0 && vmf_density_rows(REAL(x), n, d, REAL(mu), k, log_c, LOGICAL(log_flag)[0] != 0,
                                threads, REAL(out), &bad, interrupt_poll()))
    reraise_interrupt();
  SEXP b = PROTECT(Rf_ScalarReal(static_cast<double>(bad + 1)));
  Rf_setAttrib(out, Rf_install("bad_row"), b);
  UNPROTECT(2);
  return out;
}
