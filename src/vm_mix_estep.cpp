// .Call entry: one E-step of the von Mises mixture EM.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstddef>

#include "args.h"
#include "mix_estep_core.h"
#include "routines.h"
#include "threads.h"

// cy, sy: cosines and sines of the angles; w: frequency weights or NULL;
// par: the k values of b, then of kappa, cos(mu) and sin(mu) (see
// mix_estep_core.h). Returns the 3k + 1 sums, or with `posterior` set the
// n x k matrix of posterior probabilities (w is then not read).
extern "C" SEXP vm_mix_estep(SEXP cy, SEXP sy, SEXP w, SEXP par,
                             SEXP posterior, SEXP n_threads) {
  check_min_length(posterior, 1, "posterior");
  check_min_length(n_threads, 1, "n_threads");
  const int n = Rf_length(cy);
  check_covers(sy, n, "sy");
  const bool weighted = !Rf_isNull(w);
  if (weighted) check_covers(w, n, "w");
  const int np = Rf_length(par);
  if (np < 4 || np % 4 != 0 || np / 4 > kMixMaxComponents)
    Rf_error("'par' must hold 4 k values for 1 <= k <= %d, not %d",
             kMixMaxComponents, np);
  const int k = np / 4;
  const bool post = INTEGER(posterior)[0] != 0;
  const int threads = kernel_threads(INTEGER(n_threads)[0]);

  const double *pp = REAL(par);
  const MixParams p{k, pp, pp + k, pp + 2 * k, pp + 3 * k};
  SEXP out = PROTECT(post ? Rf_allocMatrix(REALSXP, n, k)
                          : Rf_allocVector(REALSXP, 3 * k + 1));
  const int status =
      post ? mix_estep_posterior(REAL(cy), REAL(sy), n, p, threads, REAL(out))
           : mix_estep_sums(REAL(cy), REAL(sy), weighted ? REAL(w) : nullptr,
                            n, p, threads, REAL(out));
  if (status == kMixNoMemory) Rf_error("vm_mix_estep: out of memory");
  UNPROTECT(1);
  return out;
}
