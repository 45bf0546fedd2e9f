// .Call entry: the permutation distribution of a k-sample rank statistic.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cmath>
#include <cstdint>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "dist_rng_streams.h"
#include "frame_threads.h"
#include "kern_permute.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// label: integer group codes 0 .. k - 1 of the sorted pooled sample; group_n:
// double sizes of the k groups (each >= 1, summing to the length of label);
// statistic: 0 for Watson's U2 (k = 2; tie_size the integer sizes of the tie
// groups, summing to N), 1 for the uniform scores (cs, sn doubles of length
// N); B: replicates (0 .. 1e7), numbered from first + 1 (first a whole
// double from 0 to 2^53); seed: two 32-bit words as doubles.
// Returns B + 1 statistics, the observed one first.
extern "C" SEXP perm_test(SEXP label, SEXP group_n, SEXP statistic,
                          SEXP tie_size, SEXP cs, SEXP sn, SEXP B, SEXP first,
                          SEXP seed, SEXP n_threads) {
  if (TYPEOF(label) != INTSXP) Rf_error("'label' must be an integer vector");
  if (TYPEOF(group_n) != REALSXP) Rf_error("'group_n' must be a double vector");
  if (TYPEOF(statistic) != INTSXP || Rf_xlength(statistic) != 1)
    Rf_error("'statistic' must be a single integer");
  if (TYPEOF(B) != INTSXP || Rf_xlength(B) != 1)
    Rf_error("'B' must be a single integer");
  if (TYPEOF(first) != REALSXP || Rf_xlength(first) != 1)
    Rf_error("'first' must be a single double");
  const double fd = REAL(first)[0];
  if (!(fd >= 0 && fd <= 0x1p53 && fd == std::floor(fd)))
    Rf_error("'first' must be a whole number from 0 to 2^53");
  if (TYPEOF(seed) != REALSXP) Rf_error("'seed' must be a double vector");
  check_min_length(seed, 2, "seed");
  if (TYPEOF(n_threads) != INTSXP) Rf_error("'n_threads' must be an integer vector");
  check_min_length(n_threads, 1, "n_threads");
  const R_xlen_t N = Rf_xlength(label);
  const int k = static_cast<int>(Rf_xlength(group_n) > 1000000 ? 0 : Rf_xlength(group_n));
  const int which = INTEGER(statistic)[0];
  const int nb = INTEGER(B)[0];
  if (which != 0 && which != 1) Rf_error("'statistic' must be 0 or 1");
  if (nb == NA_INTEGER || nb < 0 || nb > 10000000)
    Rf_error("'B' must be from 0 to 1e7");
  if (k < 2) Rf_error("'group_n' must hold at least 2 group sizes");
  if (which == 0 && k != 2) Rf_error("Watson's U2 compares exactly 2 groups");
  if (N < 2 || N > R_xlen_t(INT32_MAX)) Rf_error("'label' must have from 2 to 2^31 - 1 elements");
  const double *pn = REAL(group_n);
  double total = 0;
  for (int i = 0; i < k; ++i) {
    if (!(pn[i] >= 1 && pn[i] == std::floor(pn[i])))
      Rf_error("'group_n' must hold whole sizes >= 1");
    total += pn[i];
  }
  if (total != static_cast<double>(N)) Rf_error("'group_n' must sum to the length of 'label'");
  // The labels must match the sizes, or a statistic would divide by a
  // wrong count.
  const int *pl = INTEGER(label);
  {
    SEXP cnt = PROTECT(Rf_allocVector(REALSXP, k));
    double *pc = REAL(cnt);
    for (int i = 0; i < k; ++i) pc[i] = 0;
    for (R_xlen_t i = 0; i < N; ++i) {
      if (pl[i] < 0 || pl[i] >= k) {
        UNPROTECT(1);
        Rf_error("'label' must hold group codes from 0 to %d", k - 1);
      }
      pc[pl[i]] += 1;
    }
    for (int i = 0; i < k; ++i)
      if (pc[i] != pn[i]) {
        UNPROTECT(1);
        Rf_error("'label' and 'group_n' disagree on the size of group %d", i);
      }
    UNPROTECT(1);
  }
  R_xlen_t n_ties = 0;
  const int *pt = nullptr;
  const double *pcs = nullptr, *psn = nullptr;
  if (which == 0) {
    if (TYPEOF(tie_size) != INTSXP) Rf_error("'tie_size' must be an integer vector");
    n_ties = Rf_xlength(tie_size);
    pt = INTEGER(tie_size);
    double s = 0;
    for (R_xlen_t i = 0; i < n_ties; ++i) {
      if (pt[i] == NA_INTEGER || pt[i] < 1) Rf_error("'tie_size' must hold sizes >= 1");
      s += pt[i];
    }
    if (s != static_cast<double>(N)) Rf_error("'tie_size' must sum to the length of 'label'");
  } else {
    if (TYPEOF(cs) != REALSXP || TYPEOF(sn) != REALSXP ||
        Rf_xlength(cs) != N || Rf_xlength(sn) != N)
      Rf_error("'cs' and 'sn' must be double vectors as long as 'label'");
    pcs = REAL(cs);
    psn = REAL(sn);
  }
  const double *ps = REAL(seed);
  for (int i = 0; i < 2; ++i)
    if (!(ps[i] >= 0.0 && ps[i] < 4294967296.0))
      Rf_error("'seed' must hold two numbers in [0, 2^32)");
  const std::uint64_t s = stream_seed(std::uint32_t(ps[0]), std::uint32_t(ps[1]));
  // One replicate costs a pass over N positions: the throttle reads the
  // whole work.
  int threads = team_threads(INTEGER(n_threads)[0], static_cast<Index>(N) * (nb + 1));
  if (threads > nb) threads = nb < 1 ? 1 : nb;

  SEXP scratch = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(threads) * N));
  SEXP sums = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(threads + 1) * 2 * k));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(nb) + 1));
  const PermData d{pl, static_cast<Index>(N), k, pn, pt, static_cast<Index>(n_ties), pcs, psn};
  if (permutation_statistics(d, static_cast<PermStatistic>(which), nb,
                             static_cast<std::int64_t>(fd), s, threads,
                             INTEGER(scratch), REAL(sums), REAL(out),
                             interrupt_poll())) {
    UNPROTECT(3);
    reraise_interrupt();
  }
  UNPROTECT(3);
  return out;
}
