// .Call entry: von Mises density or log-density of a vector of angles.
#define R_NO_REMAP
#include <Rinternals.h>
#include "call_args.h"
#include "call_bessel_i_scaled.h"
#include "frame_team.h"
#include "call_interrupt.h"
#include "kern_vm.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// Evaluates the density for one parameter pair over the whole of y, giving one value per angle or,
// with sum_flag set, a single total. The length checks come before the first elements are read.
// vm_transform turns theta into p.mu and p.kappa, and one of two kernels then fills the result.
extern "C" SEXP circ_density(SEXP y, SEXP theta, SEXP ignored, SEXP log_flag,
                             SEXP sum_flag, SEXP n_threads) {
  (void)ignored;
  check_min_length(theta, 2, "theta");
  check_min_length(log_flag, 1, "log_flag");
  check_min_length(sum_flag, 1, "sum_flag");
  check_min_length(n_threads, 1, "n_threads");

  const int requested = INTEGER(n_threads)[0];
  const bool log_it = INTEGER(log_flag)[0] != 0;
  const bool sum_it = INTEGER(sum_flag)[0] != 0;
  const R_xlen_t n = Rf_xlength(y);
  const double *py = REAL(y);
  const double *pt = REAL(theta);

  // Five angles give five elements, or one when summing, so an empty y still returns a single
  // number under sum_flag.
  SEXP out = PROTECT(Rf_allocVector(REALSXP, sum_it ? 1 : n));
  double *po = REAL(out);

  const VmParams p = vm_transform(pt);
  // Depends on kappa alone, so it is formed once here and shared by every angle.
  const double c = vm_density_constant(log_bessel_i0e(p.kappa));
  const int threads = team_threads(requested, n);
  bool stopped = false;
  if (sum_it)
    po[0] = vm_density_sum(py, n, p.mu, p.kappa, c, log_it, threads,
                           interrupt_poll(), &stopped);
  else
    vm_density_each(py, n, p.mu, p.kappa, c, log_it, threads, po,
                    interrupt_poll(), &stopped);
  // Comes before the re-raise so that an interrupted call passes through it too.
  leave_default_team_at_one();
  if (stopped) reraise_interrupt();

  UNPROTECT(1);
  return out;
}
