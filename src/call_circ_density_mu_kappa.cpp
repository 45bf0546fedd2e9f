// .Call entry: von Mises density or log-density of a vector of angles for a
// mean direction and concentration given as they are. Beside circ_density,
// whose theta = (tan(mu/2), log(kappa)) costs the round trip exp(log(kappa))
// (2e-14 relative at kappa = 1e300) and whose c rounds log(2 pi) to six
// decimals, this one takes kappa itself and the full log(2 pi), and leaves
// the caller's OpenMP setting as it found it.
#define R_NO_REMAP
#include <Rinternals.h>

#include "call_args.h"
#include "call_bessel_i_scaled.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "kern_vm.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// mu and kappa: their first elements; the R callers pass them finite with
// kappa >= 0 (dvm takes other parameters to circ_density_recycled). A
// negative kappa is an R error.
extern "C" SEXP circ_density_mu_kappa(SEXP y, SEXP mu, SEXP kappa,
                                      SEXP log_flag, SEXP sum_flag,
                                      SEXP n_threads) {
  check_min_length(mu, 1, "mu");
  check_min_length(kappa, 1, "kappa");
  check_min_length(log_flag, 1, "log_flag");
  check_min_length(sum_flag, 1, "sum_flag");
  check_min_length(n_threads, 1, "n_threads");

  const int requested = INTEGER(n_threads)[0];
  const bool log_it = INTEGER(log_flag)[0] != 0;
  const bool sum_it = INTEGER(sum_flag)[0] != 0;
  const R_xlen_t n = Rf_xlength(y);
  const double *py = REAL(y);
  const double m = REAL(mu)[0], k = REAL(kappa)[0];
  // R's Bessel routine warns at a negative argument; the R callers never
  // pass one.
  if (k < 0.0) Rf_error("'kappa' must be >= 0");

  SEXP out = PROTECT(Rf_allocVector(REALSXP, sum_it ? 1 : n));
  double *po = REAL(out);

  const double c = vm_density_constant_exact(log_bessel_i0e(k));
  const int threads = team_threads(requested, n);
  bool stopped = false;
  if (sum_it)
    po[0] = vm_density_sum(py, n, m, k, c, log_it, threads, interrupt_poll(),
                           &stopped);
  else
    vm_density_each(py, n, m, k, c, log_it, threads, po, interrupt_poll(),
                    &stopped);
  if (stopped) reraise_interrupt();

  UNPROTECT(1);
  return out;
}
