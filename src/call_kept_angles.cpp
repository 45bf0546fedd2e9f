// The angles a fit keeps, without copying the caller's vector: positions of
// the missing angles, and a read-only view of the vector with them (and its
// attributes) left out, which copies only when something asks for its data.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Altrep.h>

#include <climits>

#include "call_interrupt.h"
#include "call_routines.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

namespace {

R_altrep_class_t kept_class;

// data1: list(y, n_kept); data2: the kept angles once copied, else NULL.
SEXP kept_source(SEXP x) { return VECTOR_ELT(R_altrep_data1(x), 0); }

R_xlen_t kept_length(SEXP x) {
  return static_cast<R_xlen_t>(REAL(VECTOR_ELT(R_altrep_data1(x), 1))[0]);
}

bool kept_all(SEXP x) { return kept_length(x) == Rf_xlength(kept_source(x)); }

SEXP kept_copy(SEXP x) {
  SEXP done = R_altrep_data2(x);
  if (done != R_NilValue) return done;
  const R_xlen_t m = kept_length(x);
  SEXP src = kept_source(x);
  const R_xlen_t n = Rf_xlength(src);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, m));
  const double *y = REAL_RO(src);
  double *o = REAL(out);
  R_xlen_t k = 0;
  for (R_xlen_t i = 0; i < n && k < m; ++i)
    if (y[i] == y[i]) o[k++] = y[i];
  // Only a count that overstates the angles kept leaves slots: NA, never
  // uninitialised memory.
  for (; k < m; ++k) o[k] = NA_REAL;
  R_set_altrep_data2(x, out);
  UNPROTECT(1);
  return out;
}

R_xlen_t kept_Length(SEXP x) { return kept_length(x); }

void *kept_Dataptr(SEXP x, Rboolean writable) {
  // Writes must never reach the caller's vector.
  if (!writable && R_altrep_data2(x) == R_NilValue && kept_all(x))
    return const_cast<double *>(REAL_RO(kept_source(x)));
  return REAL(kept_copy(x));
}

const void *kept_Dataptr_or_null(SEXP x) {
  SEXP done = R_altrep_data2(x);
  if (done != R_NilValue) return REAL_RO(done);
  return kept_all(x) ? REAL_RO(kept_source(x)) : nullptr;
}

double kept_Elt(SEXP x, R_xlen_t i) {
  SEXP done = R_altrep_data2(x);
  if (done == R_NilValue && kept_all(x)) return REAL_RO(kept_source(x))[i];
  return REAL_RO(kept_copy(x))[i];
}

Rboolean kept_Inspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  Rprintf(" vanomir kept angles (%s)\n",
          R_altrep_data2(x) == R_NilValue ? "a view" : "copied");
  return TRUE;
}

}  // namespace

namespace vanomir {

void init_kept_angles(DllInfo *dll) {
  kept_class = R_make_altreal_class("kept_angles", "vanomir", dll);
  R_set_altrep_Length_method(kept_class, kept_Length);
  R_set_altrep_Inspect_method(kept_class, kept_Inspect);
  R_set_altvec_Dataptr_method(kept_class, kept_Dataptr);
  R_set_altvec_Dataptr_or_null_method(kept_class, kept_Dataptr_or_null);
  R_set_altreal_Elt_method(kept_class, kept_Elt);
}

}  // namespace vanomir

// y (a double vector, any attributes) without its n_missing NaN angles and
// without attributes, as a view of y.
extern "C" SEXP circ_kept_view(SEXP y, SEXP n_missing) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  if (TYPEOF(n_missing) != REALSXP || Rf_xlength(n_missing) != 1)
    Rf_error("'n_missing' must be a single double");
  const double miss = REAL(n_missing)[0];
  const double n = static_cast<double>(Rf_xlength(y));
  if (!(miss >= 0 && miss <= n)) Rf_error("'n_missing' must lie in [0, length(y)]");
  SEXP d1 = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(d1, 0, y);
  SET_VECTOR_ELT(d1, 1, Rf_ScalarReal(n - miss));
  SEXP out = R_new_altrep(kept_class, d1, R_NilValue);
  UNPROTECT(1);
  return out;
}

// The 1-based positions of the `count` NaN angles of y, the first of them at
// position `from`: the search starts there and stops at the last one.
extern "C" SEXP circ_na_positions(SEXP y, SEXP from, SEXP count) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  if (TYPEOF(from) != REALSXP || Rf_xlength(from) != 1 || TYPEOF(count) != REALSXP ||
      Rf_xlength(count) != 1)
    Rf_error("'from' and 'count' must be single doubles");
  const R_xlen_t n = Rf_xlength(y);
  const double f = REAL(from)[0], c = REAL(count)[0];
  if (!(c >= 0 && c <= static_cast<double>(n)) ||
      (c > 0 && !(f >= 1 && f <= static_cast<double>(n))))
    Rf_error("'from' and 'count' must lie within 'y'");
  const R_xlen_t m = static_cast<R_xlen_t>(c);
  const bool as_int = n <= INT_MAX;
  SEXP out = PROTECT(Rf_allocVector(as_int ? INTSXP : REALSXP, m));
  const double *py = REAL_RO(y);
  R_xlen_t k = 0;
  for (R_xlen_t i = m > 0 ? static_cast<R_xlen_t>(f) - 1 : n; i < n && k < m; ++i) {
    if (py[i] != py[i]) {
      if (as_int)
        INTEGER(out)[k] = static_cast<int>(i + 1);
      else
        REAL(out)[k] = static_cast<double>(i + 1);
      ++k;
    }
    if ((i + 1) % kInterruptChunk == 0) R_CheckUserInterrupt();
  }
  if (k != m) Rf_error("'y' holds fewer missing angles than 'count' says");
  UNPROTECT(1);
  return out;
}
