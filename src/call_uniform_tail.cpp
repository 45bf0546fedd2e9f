// .Call entry: upper tails of the Rayleigh and V statistics under uniformity.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cmath>
#include <limits>

#include "call_args.h"
#include "call_routines.h"
#include "num_uniform_resultant.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// For each mean statistic x (Rbar, or the mean cosine C0 with the
// projection flag), P(statistic >= x) for n uniform angles; NaN unless n is
// a whole number from 1 to 2^53 (or the largest long). n is a double: a fit's count of angles can
// pass the integer range. Each element costs at most some milliseconds, so
// there is no poll.
extern "C" SEXP circ_uniform_tail(SEXP x, SEXP n, SEXP projection) {
  const R_xlen_t len = Rf_xlength(x);
  check_min_length(n, 1, "n");
  check_min_length(projection, 1, "projection");
  // Whole numbers are exact as doubles up to 2^53; long may be 32 bits.
  constexpr double kMaxCount = std::numeric_limits<long>::max() < (1LL << 53)
                                   ? static_cast<double>(std::numeric_limits<long>::max())
                                   : 0x1p53;
  const double nd = REAL(n)[0];
  // NaN fails every comparison and so lands on count 0.
  const long count =
      nd >= 1 && nd <= kMaxCount && nd == std::floor(nd) ? static_cast<long>(nd) : 0;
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
