// .Call entry: the median direction and the range of a vector of angles, from
// one sort of them.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstdint>

#include "call_interrupt.h"
#include "call_routines.h"
#include "kern_circ_order.h"

using namespace vanomir;

// y: double angles in radians. want_median: a single logical (FALSE sorts
// for the range alone). Returns c(median, range, mean_deviation, kept,
// missing, minimisers, infinite), median NaN where it is undefined, and
// everything NA but the counts when y holds an infinite angle.
extern "C" SEXP circ_order_stats(SEXP y, SEXP want_median) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  if (TYPEOF(want_median) != LGLSXP || Rf_xlength(want_median) != 1 ||
      LOGICAL(want_median)[0] == NA_LOGICAL)
    Rf_error("'want_median' must be TRUE or FALSE");
  const R_xlen_t n = Rf_xlength(y);
  const bool median = LOGICAL(want_median)[0] != 0;
  // Every allocation before the kernel (R_alloc's memory is freed on return).
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
  auto *keys = reinterpret_cast<std::uint64_t *>(R_alloc(len, sizeof(std::uint64_t)));
  auto *scratch = reinterpret_cast<std::uint64_t *>(R_alloc(len, sizeof(std::uint64_t)));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 7));
  double *o = REAL(out);
  const CircOrder r = circ_order(REAL(y), n, keys, scratch, median, interrupt_poll());
  if (r.stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  if (r.infinite) {
    for (int i = 0; i < 7; ++i) o[i] = NA_REAL;
    o[6] = 1.0;
  } else {
    o[0] = median ? r.median : NA_REAL;
    o[1] = r.range;
    o[2] = median ? r.mean_deviation : NA_REAL;
    o[3] = static_cast<double>(r.kept);
    o[4] = static_cast<double>(r.missing);
    o[5] = median ? static_cast<double>(r.minimisers) : NA_REAL;
    o[6] = 0.0;
  }
  UNPROTECT(1);
  return out;
}
