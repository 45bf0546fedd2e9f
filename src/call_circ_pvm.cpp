// .Call entry: the von Mises distribution function of a vector of angles.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "dist_vm_cdf.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// Evaluates the distribution function at each element of q, after checking mu, kappa and from
// against the length of q. The parameters and tail options are bundled into one VmCdfArgs, which
// pvm_each reads while filling the result.
extern "C" SEXP circ_pvm(SEXP q, SEXP mu, SEXP kappa, SEXP from, SEXP lower_tail,
                         SEXP log_p, SEXP n_threads) {
  const R_xlen_t n = Rf_xlength(q);
  check_min_length(lower_tail, 1, "lower_tail");
  check_min_length(log_p, 1, "log_p");
  check_min_length(n_threads, 1, "n_threads");
  const int mu_one = check_recyclable(mu, n, "mu");
  const int kappa_one = check_recyclable(kappa, n, "kappa");
  const int from_one = check_recyclable(from, n, "from");
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  // An empty q skips the kernel and returns a vector of length zero.
  if (n > 0) {
    // The struct carries no lengths, so the three flags must stay paired with their pointers.
    const VmCdfArgs a{REAL(mu), REAL(kappa), REAL(from), mu_one != 0, kappa_one != 0,
                      from_one != 0, INTEGER(lower_tail)[0] != 0, INTEGER(log_p)[0] != 0};
    bool stopped = false;
    pvm_each(REAL(q), n, a, threads, REAL(out), interrupt_poll(), &stopped);
    if (stopped) reraise_interrupt();
  }
  UNPROTECT(1);
  return out;
}
