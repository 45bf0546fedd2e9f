// .Call entry: the circular concentration for each target mean resultant
// length, by the Newton-Fourier iteration.
#define R_NO_REMAP
#include <R_ext/Print.h>
#include <Rinternals.h>

#include "args.h"
#include "newton_fourier.h"
#include "routines.h"

extern "C" SEXP solve_kappa_Newton_Fourier(SEXP rho, SEXP budget) {
  const int n = Rf_length(rho);
  if (n > 0) check_min_length(budget, 1, "budget");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  double *po = REAL(out);
  if (n > 0) {
    const double *pr = REAL(rho);
    const int *pm = INTEGER(budget);
    for (int i = 0; i < n; ++i) {
      bool crossed;
      po[i] = newton_fourier_kappa(pr[i], pm[0], &crossed);
      if (crossed) Rprintf("DAMN IT, no convergence!\n");
    }
  }
  UNPROTECT(1);
  return out;
}
