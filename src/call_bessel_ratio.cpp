// .Call entries: the Bessel ratio and its derivative over a vector of kappa.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "num_bessel_ratio.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "vanomir.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

extern "C" SEXP A_GCF(SEXP kappa, SEXP d) {
  const int n = Rf_length(kappa);
  const int d1 = check_recyclable(d, n, "d");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  // Nothing is read for an empty kappa (a NULL one gives numeric(0)).
  if (n > 0) {
    const double *pk = REAL(kappa);
    const double *pd = REAL(d);
    // In chunks, with a check for an interrupt between them: this frame
    // holds no C++ object, so R may jump out of it.
    for (int i = 0; i < n; i += kInterruptChunk) {
      const int m = n - i < kInterruptChunk ? n - i : kInterruptChunk;
      ratio_gcf_many(pk + i, d1 ? pd : pd + i, d1 != 0, 1e-6, m, po + i);
      R_CheckUserInterrupt();
    }
  }
  UNPROTECT(1);
  return out;
}

extern "C" SEXP Aprime_GCF(SEXP kappa, SEXP d, SEXP A) {
  const int n = Rf_length(kappa);
  const int d1 = check_recyclable(d, n, "d");
  const int a1 = check_recyclable(A, n, "A");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  if (n > 0) {
    const double *pk = REAL(kappa);
    const double *pd = REAL(d);
    const double *pa = REAL(A);
    for (int i = 0; i < n; ++i) {
      po[i] = _Aprime_GCF(pk[i], pd[d1 ? 0 : i], pa[a1 ? 0 : i], 1e-6);
      if ((i + 1) % kInterruptChunk == 0) R_CheckUserInterrupt();
    }
  }
  UNPROTECT(1);
  return out;
}
