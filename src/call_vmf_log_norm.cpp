// .Call entry: the von Mises-Fisher log normalising constant over a vector
// of kappa, d recycled.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "num_vmf_norm.h"

using namespace vanomir;

extern "C" SEXP vmf_log_norm_each(SEXP kappa, SEXP d) {
  if (TYPEOF(kappa) != REALSXP) Rf_error("'kappa' must be a double vector");
  if (TYPEOF(d) != REALSXP) Rf_error("'d' must be a double vector");
  const R_xlen_t n = Rf_xlength(kappa);
  // Nonzero d1 makes every element read pd[0]; otherwise d is read in step with kappa.
  const int d1 = check_recyclable(d, n, "d");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  const double *pk = REAL(kappa);
  const double *pd = REAL(d);
  for (R_xlen_t i = 0; i < n; ++i) {
    po[i] = vmf_log_norm(pd[d1 ? 0 : i], pk[i]);
    // Testing i + 1 puts the first poll after a full chunk. An interrupt jumps out of the loop,
    // and R then restores its protect stack.
    if ((i + 1) % kInterruptChunk == 0) R_CheckUserInterrupt();
  }
  UNPROTECT(1);
  return out;
}
