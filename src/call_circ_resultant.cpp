// .Call entry: the von Mises sufficient statistics of a vector of angles,
// optionally weighted and per group.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "kern_resultant.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

extern "C" SEXP circ_resultant(SEXP y, SEXP w, SEXP group, SEXP ngroups,
                               SEXP n_threads) {
  const int G = check_resultant_args(y, w, group, ngroups, n_threads);
  const R_xlen_t n = Rf_xlength(y);
  const bool grouped = !Rf_isNull(group);
  const int threads = team_threads(INTEGER(n_threads)[0], n);

  // Every allocation before the kernel: the ungrouped slots fit on the stack,
  // the grouped ones come from R's transient heap (freed on return).
  ResultantSums stack_slots[kResultantMaxBlocks + 1];
  const Index nslots = resultant_slots(n, G, grouped);
  ResultantSums *slots =
      grouped ? reinterpret_cast<ResultantSums *>(R_alloc(static_cast<std::size_t>(nslots),
                                                          sizeof(ResultantSums)))
              : stack_slots;
  ResultantSums *totals = grouped ? reinterpret_cast<ResultantSums *>(
                                        R_alloc(static_cast<std::size_t>(G), sizeof(ResultantSums)))
                                  : stack_slots + kResultantMaxBlocks;

  // lo, hi and first_missing (1-based, 0 if none) describe the whole vector
  // and are NA for grouped calls.
  const char *names[] = {"n", "C", "S", "n_missing", "distinct", "n_kept",
                         "bad_weights", "bad_groups", "lo", "hi", "first_missing", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP sn = Rf_allocVector(REALSXP, G);
  SET_VECTOR_ELT(out, 0, sn);
  SEXP sc = Rf_allocVector(REALSXP, G);
  SET_VECTOR_ELT(out, 1, sc);
  SEXP ss = Rf_allocVector(REALSXP, G);
  SET_VECTOR_ELT(out, 2, ss);
  SEXP smiss = Rf_allocVector(REALSXP, G);
  SET_VECTOR_ELT(out, 3, smiss);
  SEXP sdist = Rf_allocVector(LGLSXP, G);
  SET_VECTOR_ELT(out, 4, sdist);
  SEXP skept = Rf_allocVector(REALSXP, G);
  SET_VECTOR_ELT(out, 5, skept);
  SEXP sbadw = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(out, 6, sbadw);
  SEXP sbadg = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(out, 7, sbadg);
  SEXP slo = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(out, 8, slo);
  SEXP shi = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(out, 9, shi);
  SEXP sfirst = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(out, 10, sfirst);

  Index bad_group = 0;
  const bool stopped = vm_resultant_sums(
      REAL(y), Rf_isNull(w) ? nullptr : REAL(w), grouped ? INTEGER(group) : nullptr, n, G,
      threads, slots, totals, &bad_group, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }

  const bool weighted = !Rf_isNull(w);
  double bad_weight = 0.0;
  for (int g = 0; g < G; ++g) {
    const ResultantSums &t = totals[g];
    REAL(sn)[g] = weighted ? t.w.value() : static_cast<double>(t.count);
    REAL(sc)[g] = t.c.value();
    REAL(ss)[g] = t.s.value();
    REAL(smiss)[g] = static_cast<double>(t.missing);
    LOGICAL(sdist)[g] = t.distinct;
    REAL(skept)[g] = static_cast<double>(t.count);
    bad_weight += static_cast<double>(t.bad_weight);
  }
  REAL(sbadw)[0] = bad_weight;
  REAL(sbadg)[0] = static_cast<double>(bad_group);
  REAL(slo)[0] = grouped ? NA_REAL : totals[0].lo;
  REAL(shi)[0] = grouped ? NA_REAL : totals[0].hi;
  REAL(sfirst)[0] = grouped ? NA_REAL : static_cast<double>(totals[0].first_missing + 1);
  UNPROTECT(1);
  return out;
}
