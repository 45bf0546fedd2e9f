// .Call entry: the von Mises-Fisher concentration for each mean resultant
// length of a vector, d recycled; the number of elements whose Newton steps
// did not converge comes back as the attribute "unconverged".
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "num_vmf_norm.h"

using namespace vanomir;

namespace {

SEXP solve_each(SEXP rho, SEXP d, SEXP maxit, bool one_minus) {
  if (TYPEOF(rho) != REALSXP) Rf_error("'rho' must be a double vector");
  if (TYPEOF(d) != REALSXP) Rf_error("'d' must be a double vector");
  if (TYPEOF(maxit) != INTSXP || Rf_xlength(maxit) != 1 || INTEGER(maxit)[0] < 1)
    Rf_error("'maxit' must be a single count >= 1");
  const R_xlen_t n = Rf_xlength(rho);
  const int d1 = check_recyclable(d, n, "d");
  // Each element costs at most maxit Newton steps; the cap keeps a huge
  // budget from making an element that cannot converge run for ever.
  const int m = INTEGER(maxit)[0] < 1000 ? INTEGER(maxit)[0] : 1000;
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  const double *pr = REAL(rho);
  const double *pd = REAL(d);
  double bad = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    bool ok = true;
    po[i] = one_minus ? vmf_solve_kappa_one_minus(pr[i], pd[d1 ? 0 : i], m, &ok)
                      : vmf_solve_kappa(pr[i], pd[d1 ? 0 : i], m, &ok);
    if (!ok) bad += 1;
    if ((i + 1) % 64 == 0) R_CheckUserInterrupt();
  }
  SEXP b = PROTECT(Rf_ScalarReal(bad));
  Rf_setAttrib(out, Rf_install("unconverged"), b);
  UNPROTECT(2);
  return out;
}

}  // namespace

extern "C" SEXP vmf_solve_kappa_each(SEXP rho, SEXP d, SEXP maxit) {
  return solve_each(rho, d, maxit, false);
}

// The same from b = 1 - rho (the first argument).
extern "C" SEXP vmf_kappa_one_minus_each(SEXP b, SEXP d, SEXP maxit) {
  return solve_each(b, d, maxit, true);
}
