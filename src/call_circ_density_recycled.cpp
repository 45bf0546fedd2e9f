// .Call entry: von Mises density with recycled parameters.
#define R_NO_REMAP
#include <Rinternals.h>

#include <algorithm>
#include <cmath>

#include "call_args.h"
#include "call_interrupt.h"
#include "kern_density_recycled.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// x, mu, kappa: doubles, recycled to the longest (length 0 if any is
// empty). The normalising terms are formed in the kernel's pass, on its
// threads, from the package's own scaled Bessel function (as accurate as
// R's, and cheap at the large concentrations where R's is slow).
extern "C" SEXP circ_density_recycled(SEXP x, SEXP mu, SEXP kappa,
                                      SEXP log_flag, SEXP n_threads) {
  check_min_length(log_flag, 1, "log_flag");
  check_min_length(n_threads, 1, "n_threads");
  const bool log_it = INTEGER(log_flag)[0] != 0;
  const int requested = INTEGER(n_threads)[0];
  const double *px = REAL(x);
  const double *pm = REAL(mu);
  const double *pk = REAL(kappa);
  const R_xlen_t n_x = Rf_xlength(x), n_mu = Rf_xlength(mu),
                 n_kappa = Rf_xlength(kappa);
  R_xlen_t n = 0;
  if (n_x > 0 && n_mu > 0 && n_kappa > 0)
    n = std::max(n_x, std::max(n_mu, n_kappa));

  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  if (n > 0 &&
      vanomir::vm_density_recycled(n, px, n_x, pm, n_mu, pk, nullptr, n_kappa,
                                   log_it, team_threads(requested, n),
                                   REAL(out), interrupt_poll())) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  UNPROTECT(1);
  return out;
}
