// .Call entries: G inverse and the Amos-type bounds, element by element.
// Nothing is recycled: every argument must cover the first.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "vanomir.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

extern "C" SEXP Ginv(SEXP rho, SEXP alpha, SEXP beta) {
  const int n = Rf_length(rho);
  check_covers(alpha, n, "alpha");
  check_covers(beta, n, "beta");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  if (n > 0) {
    const double *pr = REAL(rho);
    const double *pa = REAL(alpha);
    const double *pb = REAL(beta);
    for (int i = 0; i < n; ++i) {
      po[i] = _Ginv(pr[i], pa[i], pb[i]);
      if ((i + 1) % kInterruptChunk == 0) R_CheckUserInterrupt();
    }
  }
  UNPROTECT(1);
  return out;
}

namespace vanomir {
namespace {

typedef double (*bound_fn)(double, double);

SEXP apply_bound(SEXP rho, SEXP nu, bound_fn fn) {
  const int n = Rf_length(rho);
  check_covers(nu, n, "nu");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  if (n > 0) {
    const double *pr = REAL(rho);
    const double *pn = REAL(nu);
    for (int i = 0; i < n; ++i) {
      po[i] = fn(pr[i], pn[i]);
      if ((i + 1) % kInterruptChunk == 0) R_CheckUserInterrupt();
    }
  }
  UNPROTECT(1);
  return out;
}

}  // namespace
}  // namespace vanomir

extern "C" SEXP Rinv_lower_Amos_bound(SEXP rho, SEXP nu) {
  return apply_bound(rho, nu, &_Rinv_lower_Amos_bound);
}

extern "C" SEXP Rinv_upper_Amos_bound(SEXP rho, SEXP nu) {
  return apply_bound(rho, nu, &_Rinv_upper_Amos_bound);
}
