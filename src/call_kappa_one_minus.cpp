// .Call entry: the concentration for each b = 1 - Rbar of a vector, with R's
// own scaled Bessel functions for the ratio I1/I0 (those of besselI()), so
// that a grouped fit solves all its groups in one call.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>

#include "call_interrupt.h"
#include "call_routines.h"
#include "num_kappa_one_minus.h"
#include "vanomir.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

namespace {

double r_ratio(double k) {
  double b1[2], b0[1];
  const double i1 = bessel_i_ex(k, 1.0, 2.0, b1);
  const double i0 = bessel_i_ex(k, 0.0, 2.0, b0);
  return i1 / i0;
}

double gcf_deriv(double k) { return _Aprime_GCF(k, 2.0, NA_REAL, 1e-6); }

}  // namespace

extern "C" SEXP circ_kappa_one_minus(SEXP b, SEXP maxit) {
  if (TYPEOF(b) != REALSXP) Rf_error("'b' must be a double vector");
  if (TYPEOF(maxit) != INTSXP || Rf_xlength(maxit) != 1 || INTEGER(maxit)[0] < 1)
    Rf_error("'maxit' must be a single count >= 1");
  const R_xlen_t n = Rf_xlength(b);
  const int m = INTEGER(maxit)[0];
  const char *names[] = {"kappa", "counts", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP k = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(out, 0, k);
  SEXP counts = Rf_allocVector(REALSXP, 4);
  SET_VECTOR_ELT(out, 1, counts);
  const KappaRatios f{r_ratio, gcf_deriv};
  KappaCounts c;
  const double *pb = REAL(b);
  double *pk = REAL(k);
  for (R_xlen_t i = 0; i < n; ++i) {
    pk[i] = ISNAN(pb[i]) || pb[i] < 0 || pb[i] > 1 ? NA_REAL
                                                    : kappa_from_one_minus(pb[i], m, f, &c);
    if ((i + 1) % kInterruptChunk == 0) R_CheckUserInterrupt();
  }
  REAL(counts)[0] = static_cast<double>(c.far);
  REAL(counts)[1] = static_cast<double>(c.far_bad);
  REAL(counts)[2] = static_cast<double>(c.mid);
  REAL(counts)[3] = static_cast<double>(c.mid_bad);
  UNPROTECT(1);
  return out;
}
