// .Call entry: von Mises draws with recycled parameters, from a seed.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cmath>
#include <cstdint>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "dist_vm_draws.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// n: the number of draws (a double, so that it can exceed INT_MAX); mu and
// kappa: recycled over the draws, each of length >= 1 when n > 0; seed: two
// 32-bit words as doubles in [0, 2^32).
extern "C" SEXP circ_draw(SEXP n, SEXP mu, SEXP kappa, SEXP seed,
                          SEXP n_threads) {
  check_min_length(n, 1, "n");
  check_min_length(seed, 2, "seed");
  check_min_length(n_threads, 1, "n_threads");
  const double nd = REAL(n)[0];
  if (!(nd >= 0.0 && nd <= double(R_XLEN_T_MAX) && nd == std::floor(nd)))
    Rf_error("'n' must be a whole number from 0 to %.0f", double(R_XLEN_T_MAX));
  const R_xlen_t count = R_xlen_t(nd);
  const R_xlen_t n_mu = Rf_xlength(mu), n_kappa = Rf_xlength(kappa);
  if (count > 0 && (n_mu < 1 || n_kappa < 1))
    Rf_error("'mu' and 'kappa' must not be empty");
  const double *ps = REAL(seed);
  for (int i = 0; i < 2; ++i)
    if (!(ps[i] >= 0.0 && ps[i] < 4294967296.0))
      Rf_error("'seed' must hold two numbers in [0, 2^32)");
  const std::uint64_t s = vanomir::stream_seed(std::uint32_t(ps[0]), std::uint32_t(ps[1]));
  const double *pm = REAL(mu);
  const double *pk = REAL(kappa);
  const int threads = team_threads(INTEGER(n_threads)[0], count);

  SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
  if (count > 0 &&
      vanomir::vm_draw(count, pm, n_mu, pk, n_kappa, s, threads, REAL(out),
                       interrupt_poll()))
    reraise_interrupt();
  UNPROTECT(1);
  return out;
}
