// .Call entry: the median direction and the range of each group of a vector
// of angles, optionally weighted.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "call_interrupt.h"
#include "call_routines.h"
#include "kern_circ_order.h"

using namespace vanomir;

// y: double angles in radians; w NULL or double weights as long as y; group
// NULL or integer codes 1..ngroups as long as y; ngroups a single count
// (1 without group); want_median TRUE or FALSE. Returns a list of per-group
// median, range, mean_deviation, kept, missing, minimisers, infinite and
// bad_weight (0/1), and the count bad_groups.
extern "C" SEXP circ_order_grouped(SEXP y, SEXP w, SEXP group, SEXP ngroups,
                                   SEXP want_median) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  const R_xlen_t n = Rf_xlength(y);
  if (!Rf_isNull(w) && (TYPEOF(w) != REALSXP || Rf_xlength(w) != n))
    Rf_error("'weights' must be NULL or a double vector as long as 'y'");
  if (!Rf_isNull(group) && (TYPEOF(group) != INTSXP || Rf_xlength(group) != n))
    Rf_error("'group' must be NULL or an integer vector as long as 'y'");
  if (TYPEOF(ngroups) != INTSXP || Rf_xlength(ngroups) != 1)
    Rf_error("'ngroups' must be a single integer");
  const int G = INTEGER(ngroups)[0];
  if (G == NA_INTEGER || G < 1 || (Rf_isNull(group) && G != 1))
    Rf_error("'ngroups' must be a single count >= 1 (1 without 'group')");
  if (TYPEOF(want_median) != LGLSXP || Rf_xlength(want_median) != 1 ||
      LOGICAL(want_median)[0] == NA_LOGICAL)
    Rf_error("'want_median' must be TRUE or FALSE");
  const bool median = LOGICAL(want_median)[0] != 0;

  // Every allocation before the kernel (R_alloc's memory is freed on return).
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
  auto *recs = reinterpret_cast<AngleWeight *>(R_alloc(len, sizeof(AngleWeight)));
  auto *scratch = reinterpret_cast<AngleWeight *>(R_alloc(len, sizeof(AngleWeight)));
  auto *offsets = reinterpret_cast<Index *>(
      R_alloc(static_cast<std::size_t>(G) + 1, sizeof(Index)));
  auto *res = reinterpret_cast<CircOrder *>(
      R_alloc(static_cast<std::size_t>(G), sizeof(CircOrder)));
  const char *names[] = {"median", "range", "mean_deviation", "kept", "missing",
                         "minimisers", "infinite", "bad_weight", "bad_groups", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int i = 0; i < 8; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, G));
  SET_VECTOR_ELT(out, 8, Rf_allocVector(REALSXP, 1));

  Index bad_group = 0;
  const bool stopped = circ_order_grouped(
      REAL(y), Rf_isNull(w) ? nullptr : REAL(w), Rf_isNull(group) ? nullptr : INTEGER(group),
      n, G, recs, scratch, offsets, median, res, &bad_group, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  double *f[8];
  for (int i = 0; i < 8; ++i) f[i] = REAL(VECTOR_ELT(out, i));
  for (int g = 0; g < G; ++g) {
    const CircOrder &r = res[g];
    const bool unset = r.infinite || r.bad_weight;
    f[0][g] = unset || !median ? NA_REAL : r.median;
    f[1][g] = unset ? NA_REAL : r.range;
    f[2][g] = unset || !median ? NA_REAL : r.mean_deviation;
    f[3][g] = static_cast<double>(r.kept);
    f[4][g] = static_cast<double>(r.missing);
    f[5][g] = unset || !median ? NA_REAL : static_cast<double>(r.minimisers);
    f[6][g] = r.infinite ? 1.0 : 0.0;
    f[7][g] = r.bad_weight ? 1.0 : 0.0;
  }
  REAL(VECTOR_ELT(out, 8))[0] = static_cast<double>(bad_group);
  UNPROTECT(1);
  return out;
}
