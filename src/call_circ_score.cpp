// .Call entry: score of the von Mises log-density in (theta1, theta2).
#define R_NO_REMAP
#include <Rinternals.h>
#include <climits>

#include "call_args.h"
#include "call_bessel_i_scaled.h"
#include "frame_team.h"
#include "call_interrupt.h"
#include "kern_vm.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

namespace {

// The score at mu and kappa into po (a 1 x 2 or n x 2 matrix's doubles);
// true if an interrupt stopped it. Past kScoreHalveAbove the kernels take
// b / 2 and the first column is doubled here (kern_vm.h).
bool score_into(const double *py, R_xlen_t n, double mu, double kappa,
                bool sum_it, int threads, double *po) {
  const bool halve = kappa > kScoreHalveAbove;
  const double b = halve ? vm_score_half_b(mu, kappa) : vm_score_b(mu, kappa);
  const double a = bessel_i1_i0(kappa);
  bool stopped = false;
  if (sum_it)
    vm_score_sum(py, n, mu, kappa, b, a, threads, po, interrupt_poll(),
                 &stopped);
  else
    vm_score_each(py, n, mu, kappa, b, a, threads, po, po + n,
                  interrupt_poll(), &stopped);
  if (halve && !stopped) {
    const R_xlen_t rows = sum_it ? 1 : n;
    for (R_xlen_t i = 0; i < rows; ++i) po[i] *= 2.0;
  }
  return stopped;
}

}  // namespace

extern "C" SEXP circ_score(SEXP y, SEXP theta, SEXP ignored, SEXP sum_flag,
                           SEXP n_threads) {
  (void)ignored;
  check_min_length(theta, 2, "theta");
  check_min_length(sum_flag, 1, "sum_flag");
  check_min_length(n_threads, 1, "n_threads");

  const int requested = INTEGER(n_threads)[0];
  const bool sum_it = INTEGER(sum_flag)[0] != 0;
  const R_xlen_t n = Rf_xlength(y);
  const double *py = REAL(y);
  const double *pt = REAL(theta);

  // A matrix's dimensions are ints: one row per angle needs n <= INT_MAX.
  if (!sum_it && n > INT_MAX)
    Rf_error("'y' has %.0f angles: too many for one score row per angle",
             static_cast<double>(n));
  const int rows = sum_it ? 1 : static_cast<int>(n);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, rows, 2));
  double *po = REAL(out);

  const VmParams p = vm_transform(pt);
  const bool stopped =
      score_into(py, n, p.mu, p.kappa, sum_it, team_threads(requested, n), po);
  leave_default_team_at_one();
  if (stopped) reraise_interrupt();

  UNPROTECT(1);
  return out;
}

// The same score in (theta1, theta2) = (tan(mu/2), log(kappa)), for a mean
// direction and concentration given as they are, leaving the caller's
// OpenMP setting as it found it. With mu = 2 atan(theta1) and
// kappa = exp(theta2) formed by the caller it gives circ_score's values.
extern "C" SEXP circ_score_mu_kappa(SEXP y, SEXP mu, SEXP kappa, SEXP sum_flag,
                                    SEXP n_threads) {
  check_min_length(mu, 1, "mu");
  check_min_length(kappa, 1, "kappa");
  check_min_length(sum_flag, 1, "sum_flag");
  check_min_length(n_threads, 1, "n_threads");

  const int requested = INTEGER(n_threads)[0];
  const bool sum_it = INTEGER(sum_flag)[0] != 0;
  const R_xlen_t n = Rf_xlength(y);
  const double *py = REAL(y);
  const double m = REAL(mu)[0], k = REAL(kappa)[0];
  // As circ_density_mu_kappa: no negative kappa for R's Bessel routine.
  if (k < 0.0) Rf_error("'kappa' must be >= 0");

  if (!sum_it && n > INT_MAX)
    Rf_error("'y' has %.0f angles: too many for one score row per angle",
             static_cast<double>(n));
  const int rows = sum_it ? 1 : static_cast<int>(n);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, rows, 2));
  double *po = REAL(out);

  if (score_into(py, n, m, k, sum_it, team_threads(requested, n), po))
    reraise_interrupt();

  UNPROTECT(1);
  return out;
}
