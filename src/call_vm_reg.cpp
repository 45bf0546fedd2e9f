// .Call entry: one pass of von Mises regression (kern_vm_reg.h).
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "kern_vm_reg.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

namespace {

// A double matrix of n rows (any number of columns, none allowed for x);
// returns its column count.
int design_columns(SEXP m, R_xlen_t n, const char *name) {
  if (TYPEOF(m) != REALSXP) Rf_error("'%s' must be a double matrix", name);
  SEXP dim = Rf_getAttrib(m, R_DimSymbol);
  if (TYPEOF(dim) != INTSXP || Rf_xlength(dim) != 2)
    Rf_error("'%s' must be a double matrix", name);
  const int rows = INTEGER(dim)[0], cols = INTEGER(dim)[1];
  if (static_cast<R_xlen_t>(rows) != n)
    Rf_error("'%s' must have one row per angle (%.0f), not %d", name,
             static_cast<double>(n), rows);
  return cols;
}

}  // namespace

// y: angles in radians; w: NULL or weights as long as y; x, z: the designs
// of the mean (n x p, p >= 0) and of the log concentration (n x q, q >= 1);
// theta: mu0, beta (p), gamma (q); what: 0 for the log-likelihood alone, 1
// for it with the score, the Hessian and the expected information. Returns
// the log-likelihood, or a list of the four.
extern "C" SEXP vm_reg_pass(SEXP y, SEXP w, SEXP x, SEXP z, SEXP theta,
                            SEXP what, SEXP n_threads) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  const R_xlen_t n = Rf_xlength(y);
  if (!Rf_isNull(w) && (TYPEOF(w) != REALSXP || Rf_xlength(w) != n))
    Rf_error("'w' must be NULL or a double vector as long as 'y'");
  const int p = design_columns(x, n, "x");
  const int q = design_columns(z, n, "z");
  if (q < 1) Rf_error("'z' must have at least one column");
  // P (P + 1) stays far inside an int, and the sums per block inside memory.
  if (p > 4096 || q > 4096) Rf_error("'x' and 'z' must have at most 4096 columns");
  const int P = 1 + p + q;
  if (TYPEOF(theta) != REALSXP || Rf_xlength(theta) != P)
    Rf_error("'theta' must be a double vector of %d values", P);
  if (TYPEOF(what) != INTSXP || Rf_xlength(what) != 1 ||
      (INTEGER(what)[0] != 0 && INTEGER(what)[0] != 1))
    Rf_error("'what' must be 0L or 1L");
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) < 1)
    Rf_error("'n_threads' must be an integer vector of at least 1 element");
  const bool all = INTEGER(what)[0] == 1;
  const int threads = team_threads(INTEGER(n_threads)[0], n);

  const VmRegData d{REAL(y), Rf_isNull(w) ? nullptr : REAL(w), n,
                    p > 0 ? REAL(x) : nullptr, p, REAL(z), q};
  SEXP out = PROTECT(Rf_allocVector(REALSXP, all ? vm_reg_width(P) : 1));
  const VmRegStatus status =
      vm_reg_sums(d, REAL(theta), all ? VmRegWhat::All : VmRegWhat::LogLik,
                  threads, REAL(out), interrupt_poll());
  if (status == VmRegStatus::NoMemory) Rf_error("vm_reg_pass: out of memory");
  if (status == VmRegStatus::Stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  if (!all) {
    UNPROTECT(1);
    return out;
  }
  const double *po = REAL(out);
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP score = Rf_allocVector(REALSXP, P);
  SET_VECTOR_ELT(res, 1, score);
  SEXP hess = Rf_allocMatrix(REALSXP, P, P);
  SET_VECTOR_ELT(res, 2, hess);
  SEXP fish = Rf_allocMatrix(REALSXP, P, P);
  SET_VECTOR_ELT(res, 3, fish);
  SET_VECTOR_ELT(res, 0, Rf_ScalarReal(po[0]));
  for (int j = 0; j < P; ++j) REAL(score)[j] = po[1 + j];
  const R_xlen_t PP = static_cast<R_xlen_t>(P) * P;
  for (R_xlen_t j = 0; j < PP; ++j) {
    REAL(hess)[j] = po[1 + P + j];
    REAL(fish)[j] = po[1 + P + PP + j];
  }
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  SET_STRING_ELT(names, 0, Rf_mkChar("loglik"));
  SET_STRING_ELT(names, 1, Rf_mkChar("score"));
  SET_STRING_ELT(names, 2, Rf_mkChar("hessian"));
  SET_STRING_ELT(names, 3, Rf_mkChar("information"));
  Rf_setAttrib(res, R_NamesSymbol, names);
  UNPROTECT(3);
  return res;
}
