// .Call entry: score of the von Mises log-density in (theta1, theta2).
#define R_NO_REMAP
#include <Rinternals.h>
#include <climits>

#include "call_args.h"
#include "call_bessel_i_scaled.h"
#include "frame_team.h"
#include "call_interrupt.h"
#include "kern_vm.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

extern "C" SEXP circ_score(SEXP y, SEXP theta, SEXP ignored, SEXP sum_flag,
                           SEXP n_threads) {
  (void)ignored;
  check_min_length(theta, 2, "theta");
  check_min_length(sum_flag, 1, "sum_flag");
  check_min_length(n_threads, 1, "n_threads");

  const int requested = INTEGER(n_threads)[0];
  const bool sum_it = INTEGER(sum_flag)[0] != 0;
  const R_xlen_t n = Rf_xlength(y);
  const double *py = REAL(y);
  const double *pt = REAL(theta);

  // A matrix's dimensions are ints: one row per angle needs n <= INT_MAX.
  if (!sum_it && n > INT_MAX)
    Rf_error("'y' has %.0f angles: too many for one score row per angle",
             static_cast<double>(n));
  const int rows = sum_it ? 1 : static_cast<int>(n);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, rows, 2));
  double *po = REAL(out);

  const VmParams p = vm_transform(pt);
  const int threads = team_threads(requested, n);
  const double b = vm_score_b(p.mu, p.kappa);
  const double a = bessel_i1_i0(p.kappa);
  bool stopped = false;
  if (sum_it)
    vm_score_sum(py, n, p.mu, p.kappa, b, a, threads, po, interrupt_poll(),
                 &stopped);
  else
    vm_score_each(py, n, p.mu, p.kappa, b, a, threads, po, po + n,
                  interrupt_poll(), &stopped);
  leave_default_team_at_one();
  if (stopped) reraise_interrupt();

  UNPROTECT(1);
  return out;
}
