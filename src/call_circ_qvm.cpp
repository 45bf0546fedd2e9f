// .Call entry: von Mises quantiles of a vector of probabilities.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "dist_vm_cdf.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// With count_flag set, the result carries the attribute "evaluations": the
// number of evaluations of the distribution function over all elements.
extern "C" SEXP circ_qvm(SEXP p, SEXP mu, SEXP kappa, SEXP from, SEXP lower_tail,
                         SEXP log_p, SEXP n_threads, SEXP count_flag) {
  const R_xlen_t n = Rf_xlength(p);
  check_min_length(lower_tail, 1, "lower_tail");
  check_min_length(log_p, 1, "log_p");
  check_min_length(n_threads, 1, "n_threads");
  check_min_length(count_flag, 1, "count_flag");
  const int mu_one = check_recyclable(mu, n, "mu");
  const int kappa_one = check_recyclable(kappa, n, "kappa");
  const int from_one = check_recyclable(from, n, "from");
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const bool count = INTEGER(count_flag)[0] != 0;
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double evaluations = 0.0;
  if (n > 0) {
    const VmCdfArgs a{REAL(mu), REAL(kappa), REAL(from), mu_one != 0, kappa_one != 0,
                      from_one != 0, INTEGER(lower_tail)[0] != 0, INTEGER(log_p)[0] != 0};
    bool stopped = false;
    qvm_each(REAL(p), n, a, threads, REAL(out), &evaluations, interrupt_poll(), &stopped);
    if (stopped) reraise_interrupt();
  }
  if (count) {
    SEXP ev = PROTECT(Rf_ScalarReal(evaluations));
    Rf_setAttrib(out, Rf_install("evaluations"), ev);
    UNPROTECT(1);
  }
  UNPROTECT(1);
  return out;
}
