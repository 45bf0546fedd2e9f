// .Call entry: upper tails of the Rayleigh and V statistics under uniformity.
#define R_NO_REMAP
#include <Rinternals.h>

#include <limits>

#include "call_args.h"
#include "call_routines.h"
#include "num_uniform_resultant.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// For each mean statistic x (Rbar, or the mean cosine C0 with the
// projection flag), P(statistic >= x) for n uniform angles; NaN for n < 1.
// Each element costs at most some milliseconds, so there is no poll.
extern "C" SEXP circ_uniform_tail(SEXP x, SEXP n, SEXP projection) {
  const R_xlen_t len = Rf_xlength(x);
  check_min_length(n, 1, "n");
  check_min_length(projection, 1, "projection");
  const int count = INTEGER(n)[0];  // NA is INT_MIN, below 1
  const bool proj = INTEGER(projection)[0] != 0;
  SEXP out = PROTECT(Rf_allocVector(REALSXP, len));
  const double *px = REAL(x);
  double *po = REAL(out);
  for (R_xlen_t i = 0; i < len; ++i) {
    if (count < 1) {
      po[i] = std::numeric_limits<double>::quiet_NaN();
    } else {
      po[i] = proj ? uniform_projection_upper(count, px[i])
                   : uniform_resultant_upper(count, px[i]);
    }
  }
  UNPROTECT(1);
  return out;
}
