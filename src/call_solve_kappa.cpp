// .Call entry: the circular concentration for each target mean resultant
// length, by the Newton-Fourier iteration.
#define R_NO_REMAP
#include <R_ext/Print.h>
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "num_newton_fourier.h"
#include "call_routines.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

namespace {

SEXP newton_fourier_each(SEXP rho, SEXP budget, bool report) {
  const int n = Rf_length(rho);
  if (n > 0) check_min_length(budget, 1, "budget");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  if (n > 0) {
    const double *pr = REAL(rho);
    const int *pm = INTEGER(budget);
    // An element costs up to `budget` iterations: check for an interrupt
    // about every 2^16 of them.
    const int every = pm[0] > 1 ? (pm[0] < 65536 ? 65536 / pm[0] : 1) : 65536;
    for (int i = 0; i < n; ++i) {
      bool crossed;
      po[i] = newton_fourier_kappa(pr[i], pm[0], &crossed);
      if (crossed && report) Rprintf("DAMN IT, no convergence!\n");
      if ((i + 1) % every == 0) R_CheckUserInterrupt();
    }
  }
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" SEXP solve_kappa_Newton_Fourier(SEXP rho, SEXP budget) {
  return newton_fourier_each(rho, budget, true);
}

// The same iterates without the message: the starts of solve_kappa(), which
// handles crossed ends itself.
extern "C" SEXP solve_kappa_start(SEXP rho, SEXP budget) {
  return newton_fourier_each(rho, budget, false);
}
