// .Call entry: the weighted count and column sums of a matrix of unit rows,
// for von Mises-Fisher fits, in one pass.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "kern_vmf.h"

using namespace vanomir;

namespace {

void check_matrix_weights(SEXP x, SEXP w, SEXP n_threads) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_ncols(x) < 2)
    Rf_error("'x' must be a double matrix of at least 2 columns");
  if (w != R_NilValue && (TYPEOF(w) != REALSXP || Rf_xlength(w) != Rf_nrows(x)))
    Rf_error("'weights' must be NULL or a double vector with one element per row of 'x'");
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) != 1 || INTEGER(n_threads)[0] < 1)
    Rf_error("'threads' must be a single count >= 1");
}

}  // namespace

// A list: sums (the weight total, then one sum per column), sums_lo (what
// those doubles miss of the compensated sums), n_missing (rows
// with a NaN, left out) and bad_row (the first row, 1-based, that is not a
// unit vector to 1e-8, or 0).
extern "C" SEXP vmf_sums(SEXP x, SEXP w, SEXP n_threads) {
  check_matrix_weights(x, w, n_threads);
  const R_xlen_t n = Rf_nrows(x);
  const int d = Rf_ncols(x);
  const char *names[] = {"sums", "n_missing", "bad_row", "sums_lo", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP sums = Rf_allocVector(REALSXP, d + 1);
  SET_VECTOR_ELT(out, 0, sums);
  SEXP sums_lo = Rf_allocVector(REALSXP, d + 1);
  SET_VECTOR_ELT(out, 3, sums_lo);
  SEXP slots = PROTECT(Rf_allocVector(REALSXP, 2 * (R_xlen_t(d) + 1) * (vmf_sum_blocks(n) + 1)));
  const int threads = team_threads(INTEGER(n_threads)[0], n * d);
  Index missing = 0, bad = -1;
  if (vmf_column_sums(REAL(x), n, d, w == R_NilValue ? nullptr : REAL(w), threads, REAL(slots),
                      REAL(sums), REAL(sums_lo), &missing, &bad, interrupt_poll()))
    reraise_interrupt();
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(static_cast<double>(missing)));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(static_cast<double>(bad + 1)));
  UNPROTECT(2);
  return out;
}

// sum_i w_i |x_i - mu|^2 / 2 over the rows without NaN.
extern "C" SEXP vmf_dispersion_sum(SEXP x, SEXP w, SEXP mu, SEXP n_threads) {
  check_matrix_weights(x, w, n_threads);
  const R_xlen_t n = Rf_nrows(x);
  const int d = Rf_ncols(x);
  if (TYPEOF(mu) != REALSXP || Rf_xlength(mu) != d)
    Rf_error("'mu' must be a double vector with one element per column of 'x'");
  SEXP slots = PROTECT(Rf_allocVector(REALSXP, 2 * (vmf_sum_blocks(n) + 1)));
  const int threads = team_threads(INTEGER(n_threads)[0], n * d);
  double total = 0;
  if (vmf_dispersion(REAL(x), n, d, w == R_NilValue ? nullptr : REAL(w), REAL(mu), threads,
                     REAL(slots), &total, interrupt_poll()))
    reraise_interrupt();
  UNPROTECT(1);
  return Rf_ScalarReal(total);
}
