// .Call entries: one E-step of the von Mises mixture EM, and the sums of
// its observed information.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>

#include "call_args.h"
#include "call_interrupt.h"
#include "kern_mix_estep.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// cy, sy: cosines and sines of the angles, or with sy NULL the angles in
// cy; w: frequency weights or NULL;
// par: the k values of b, then of kappa, cos(mu) and sin(mu) (see
// kern_mix_estep.h). Returns the 3k + 1 sums, or with `posterior` set the
// n x k matrix of posterior probabilities (w is then not read).
extern "C" SEXP vm_mix_estep(SEXP cy, SEXP sy, SEXP w, SEXP par,
                             SEXP posterior, SEXP n_threads) {
  check_min_length(posterior, 1, "posterior");
  check_min_length(n_threads, 1, "n_threads");
  const R_xlen_t n = Rf_xlength(cy);
  const bool angles = Rf_isNull(sy);
  if (!angles && Rf_xlength(sy) < n) Rf_error("'sy' must be as long as 'cy'");
  const bool weighted = !Rf_isNull(w);
  if (weighted && Rf_xlength(w) < n) Rf_error("'w' must be as long as 'cy'");
  const R_xlen_t np = Rf_xlength(par);
  if (np < 4 || np % 4 != 0 || np / 4 > kMixMaxComponents)
    Rf_error("'par' must hold 4 k values for 1 <= k <= %d, not %ld",
             kMixMaxComponents, static_cast<long>(np));
  const int k = static_cast<int>(np / 4);
  const bool post = INTEGER(posterior)[0] != 0;
  if (post && n > INT_MAX)
    Rf_error("posterior probabilities of more than %d angles do not fit a matrix",
             INT_MAX);
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const double *pc = REAL(cy), *ps = angles ? nullptr : REAL(sy);
  const double *pw = weighted ? REAL(w) : nullptr;
  const double *pp = REAL(par);
  const MixParams p{k, pp, pp + k, pp + 2 * k, pp + 3 * k};

  SEXP out = PROTECT(post ? Rf_allocMatrix(REALSXP, static_cast<int>(n), k)
                          : Rf_allocVector(REALSXP, 3 * k + 1));
  const MixStatus status =
      post ? mix_estep_posterior(pc, ps, n, p, threads, REAL(out), interrupt_poll())
           : mix_estep_sums(pc, ps, pw, n, p, threads, REAL(out), interrupt_poll());
  if (status == MixStatus::NoMemory) Rf_error("vm_mix_estep: out of memory");
  if (status == MixStatus::Stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  UNPROTECT(1);
  return out;
}

// cy, sy, w, par as for vm_mix_estep; prop_a1: the k proportions, then the k
// values of A1(kappa). Returns the sums of kern_mix_estep.h's
// mix_information_sums.
extern "C" SEXP vm_mix_information(SEXP cy, SEXP sy, SEXP w, SEXP par,
                                   SEXP prop_a1, SEXP n_threads) {
  check_min_length(n_threads, 1, "n_threads");
  const R_xlen_t n = Rf_xlength(cy);
  const bool angles = Rf_isNull(sy);
  if (!angles && Rf_xlength(sy) < n) Rf_error("'sy' must be as long as 'cy'");
  const bool weighted = !Rf_isNull(w);
  if (weighted && Rf_xlength(w) < n) Rf_error("'w' must be as long as 'cy'");
  const R_xlen_t np = Rf_xlength(par);
  if (np < 4 || np % 4 != 0 || np / 4 > kMixMaxComponents)
    Rf_error("'par' must hold 4 k values for 1 <= k <= %d, not %ld",
             kMixMaxComponents, static_cast<long>(np));
  const int k = static_cast<int>(np / 4);
  if (Rf_xlength(prop_a1) != 2 * k) Rf_error("'prop_a1' must hold 2 k values");
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const double *pc = REAL(cy), *ps = angles ? nullptr : REAL(sy);
  const double *pw = weighted ? REAL(w) : nullptr;
  const double *pp = REAL(par), *pa = REAL(prop_a1);
  const MixParams p{k, pp, pp + k, pp + 2 * k, pp + 3 * k};
  SEXP out = PROTECT(Rf_allocVector(REALSXP, mix_information_width(k)));
  const MixStatus status =
      mix_information_sums(pc, ps, pw, n, p, pa, pa + k, threads, REAL(out),
                           interrupt_poll());
  if (status == MixStatus::NoMemory) Rf_error("vm_mix_information: out of memory");
  if (status == MixStatus::Stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  UNPROTECT(1);
  return out;
}
