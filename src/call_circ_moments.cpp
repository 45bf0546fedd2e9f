// .Call entry: the von Mises sufficient statistics of a vector of angles
// together with the sums of the second trigonometric moment, optionally
// weighted and per group.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "kern_resultant_moments.h"

using namespace vanomir;

// As circ_resultant, with C2 = sum w cos 2y and S2 = sum w sin 2y per group
// and lo, hi, first_missing per group too (first_missing 1-based, 0 if none).
extern "C" SEXP circ_resultant_moments(SEXP y, SEXP w, SEXP group, SEXP ngroups,
                                       SEXP n_threads) {
  const int G = check_resultant_args(y, w, group, ngroups, n_threads);
  const R_xlen_t n = Rf_xlength(y);
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const Index nslots = moment_slots(n, G);
  auto *slots = reinterpret_cast<MomentSums *>(
      R_alloc(static_cast<std::size_t>(nslots), sizeof(MomentSums)));
  auto *totals =
      reinterpret_cast<MomentSums *>(R_alloc(static_cast<std::size_t>(G), sizeof(MomentSums)));
  const char *names[] = {"n",  "C",  "S",     "C2",    "S2",     "n_missing",
                         "distinct", "n_kept", "lo", "hi", "first_missing",
                         "bad_weights", "bad_groups", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int i = 0; i < 11; ++i)
    SET_VECTOR_ELT(out, i, Rf_allocVector(i == 6 ? LGLSXP : REALSXP, G));
  for (int i = 11; i < 13; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, 1));

  Index bad_group = 0;
  const bool stopped = vm_moment_sums(REAL(y), Rf_isNull(w) ? nullptr : REAL(w),
                                      Rf_isNull(group) ? nullptr : INTEGER(group), n, G,
                                      threads, slots, totals, &bad_group, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  double *f[11];
  for (int i = 0; i < 11; ++i) f[i] = i == 6 ? nullptr : REAL(VECTOR_ELT(out, i));
  int *distinct = LOGICAL(VECTOR_ELT(out, 6));
  double bad_weight = 0.0;
  const bool weighted = !Rf_isNull(w);
  for (int g = 0; g < G; ++g) {
    const MomentSums &t = totals[g];
    f[0][g] = weighted ? t.r.w.value() : static_cast<double>(t.r.count);
    f[1][g] = t.r.c.value();
    f[2][g] = t.r.s.value();
    f[3][g] = t.c2.value();
    f[4][g] = t.s2.value();
    f[5][g] = static_cast<double>(t.r.missing);
    distinct[g] = t.r.distinct;
    f[7][g] = static_cast<double>(t.r.count);
    f[8][g] = t.r.lo;
    f[9][g] = t.r.hi;
    f[10][g] = static_cast<double>(t.r.first_missing + 1);
    bad_weight += static_cast<double>(t.r.bad_weight);
  }
  REAL(VECTOR_ELT(out, 11))[0] = bad_weight;
  REAL(VECTOR_ELT(out, 12))[0] = static_cast<double>(bad_group);
  UNPROTECT(1);
  return out;
}
