// .Call entry: the linear binning of a vector of angles onto a regular grid
// of the circle, for the binned kernel density estimate.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cstdint>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "kern_kde_bin.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

namespace {

// The finest grid the estimate asks for is 2^22 points; the threads' integer
// histograms together stay within 2^26 entries (512 MiB), so a large request
// of both cannot exhaust memory.
constexpr double kMaxGrid = 4194304.0;
constexpr double kMaxWork = 67108864.0;

}  // namespace

// y: double angles (radians); w: NULL or double weights as long as y; m: the
// number of grid points, a single number from 1 to 2^22; n_threads: a
// thread request. Returns the m binned weights; the count of angles left out
// (non-finite, or with an invalid weight) is the attribute "skipped".
extern "C" SEXP circ_kde_bin(SEXP y, SEXP w, SEXP m, SEXP n_threads) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  const R_xlen_t n = Rf_xlength(y);
  if (!Rf_isNull(w) && (TYPEOF(w) != REALSXP || Rf_xlength(w) != n))
    Rf_error("'weights' must be NULL or a double vector as long as 'y'");
  if ((TYPEOF(m) != REALSXP && TYPEOF(m) != INTSXP) || Rf_xlength(m) != 1)
    Rf_error("'m' must be a single number");
  const double md = TYPEOF(m) == REALSXP ? REAL(m)[0]
                    : INTEGER(m)[0] == NA_INTEGER ? NA_REAL
                                                  : static_cast<double>(INTEGER(m)[0]);
  if (!(md >= 1.0 && md <= kMaxGrid) || md != static_cast<double>(static_cast<Index>(md)))
    Rf_error("'m' must be a whole number from 1 to %.0f", kMaxGrid);
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) < 1)
    Rf_error("'n_threads' must be an integer vector of at least 1 element");
  const Index grid = static_cast<Index>(md);
  int threads = team_threads(INTEGER(n_threads)[0], n);
  const int most = static_cast<int>(kMaxWork / md);
  if (threads > most) threads = most < 1 ? 1 : most;

  // Every allocation before the kernel: the result, and the threads'
  // histograms from R's transient heap (freed on return).
  SEXP out = PROTECT(Rf_allocVector(REALSXP, grid));
  std::int64_t *work = reinterpret_cast<std::int64_t *>(
      R_alloc(static_cast<std::size_t>(threads) * static_cast<std::size_t>(grid),
              sizeof(std::int64_t)));
  Index skipped = 0;
  const bool stopped = kde_linear_bin(REAL(y), Rf_isNull(w) ? nullptr : REAL(w), n, grid,
                                      threads, work, REAL(out), &skipped, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  SEXP count = PROTECT(Rf_ScalarReal(static_cast<double>(skipped)));
  Rf_setAttrib(out, Rf_install("skipped"), count);
  UNPROTECT(2);
  return out;
}
