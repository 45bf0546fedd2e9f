// .Call entry: von Mises-Fisher draws as the rows of an n x d matrix.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cmath>
#include <climits>
#include <cstdint>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "dist_rng_streams.h"
#include "dist_vmf_draws.h"
#include "frame_threads.h"

using namespace vanomir;

// n: the number of draws (a double); mu: a unit vector of length d >= 2;
// kappa: one number >= 0 (Inf allowed); seed: two 32-bit words as doubles.
extern "C" SEXP vmf_draw(SEXP n, SEXP mu, SEXP kappa, SEXP seed, SEXP n_threads) {
  if (TYPEOF(n) != REALSXP || Rf_xlength(n) != 1) Rf_error("'n' must be a single number");
  if (TYPEOF(mu) != REALSXP || Rf_xlength(mu) < 2 || Rf_xlength(mu) > INT_MAX)
    Rf_error("'mu' must be a double vector of length >= 2");
  // Written as a negated >= so that NaN and NA, which fail every comparison, are rejected too,
  // while Inf passes.
  if (TYPEOF(kappa) != REALSXP || Rf_xlength(kappa) != 1 || !(REAL(kappa)[0] >= 0))
    Rf_error("'kappa' must be a single number >= 0");
  if (TYPEOF(seed) != REALSXP || Rf_xlength(seed) != 2) Rf_error("'seed' must hold two numbers");
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) != 1 || INTEGER(n_threads)[0] < 1)
    Rf_error("'threads' must be a single count >= 1");
  const R_xlen_t d = Rf_xlength(mu);
  const double *pm = REAL(mu);
  double sq = 0;
  for (R_xlen_t j = 0; j < d; ++j) sq += pm[j] * pm[j];
  // The tolerance is on the squared length, so the length itself may be off by about 5e-7; a NaN
  // in mu makes sq NaN and fails here.
  if (!(std::fabs(sq - 1) <= 1e-6)) Rf_error("'mu' must be a unit vector");
  const double nd = REAL(n)[0];
  // The product is compared as a double, before any cast, so count * d below cannot overflow
  // R_xlen_t. Inf equals its own floor but fails the upper bound.
  if (!(nd >= 0.0 && nd == std::floor(nd) && nd * static_cast<double>(d) <= double(R_XLEN_T_MAX)))
    Rf_error("'n' must be a whole number >= 0 with n * length(mu) a vector's length");
  const double *ps = REAL(seed);
  // Converting a double outside the range of uint32_t is undefined, so the range is checked before
  // the casts; a fraction is accepted and truncated, 7.9 becoming 7.
  for (int i = 0; i < 2; ++i)
    if (!(ps[i] >= 0.0 && ps[i] < 4294967296.0))
      Rf_error("'seed' must hold two numbers in [0, 2^32)");
  const std::uint64_t s = stream_seed(std::uint32_t(ps[0]), std::uint32_t(ps[1]));
  const R_xlen_t count = static_cast<R_xlen_t>(nd);
  const int threads = team_threads(INTEGER(n_threads)[0], count * d);
  // Rf_allocMatrix takes int dimensions, so the row count has a tighter limit than the total
  // length.
  if (count > INT_MAX) Rf_error("'n' must be at most %d", INT_MAX);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(count), static_cast<int>(d)));
  // The qualified name selects the kernel over this entry of the same name. With n = 0 it is
  // skipped and a 0 x d matrix returned.
  if (count > 0 && vanomir::vmf_draw(count, static_cast<int>(d), pm, REAL(kappa)[0], s, threads,
                                     REAL(out), interrupt_poll()))
    reraise_interrupt();
  UNPROTECT(1);
  return out;
}
