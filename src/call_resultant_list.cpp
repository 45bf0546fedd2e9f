/*
 * Builds the named R list that carries resultant totals back to R, then copies the kernel's totals
 * into it. Filling allocates nothing: it only writes through pointers into the vectors already in
 * the list. Both steps reach fields by position, so the order of the names and the indices used
 * here must change together.
 */
#include "call_resultant_list.h"

namespace vanomir {

SEXP resultant_list_alloc(int groups, bool with_range) {
  const char *names[] = {"n", "C", "S", "n_missing", "distinct", "n_kept",
                         "bad_weights", "bad_groups", "lo", "hi", "first_missing", ""};
  const char *short_names[] = {"n", "C", "S", "n_missing", "distinct", "n_kept",
                               "bad_weights", "bad_groups", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, with_range ? names : short_names));
  // Each vector goes into the protected list before the next allocation, so it needs no PROTECT of
  // its own. Only element 4, distinct, is logical.
  for (int i = 0; i < 6; ++i)
    SET_VECTOR_ELT(out, i, Rf_allocVector(i == 4 ? LGLSXP : REALSXP, groups));
  const int fields = with_range ? 11 : 8;
  // Elements 8 to 10 exist only with a range; resultant_list_fill never writes them, so their
  // values must come from the caller.
  for (int i = 6; i < fields; ++i) SET_VECTOR_ELT(out, i, Rf_allocVector(REALSXP, 1));
  UNPROTECT(1);
  return out;
}

void resultant_list_fill(SEXP out, const ResultantSums *totals, int groups, bool weighted,
                         Index bad_groups) {
  double *n = REAL(VECTOR_ELT(out, 0)), *c = REAL(VECTOR_ELT(out, 1));
  double *s = REAL(VECTOR_ELT(out, 2)), *missing = REAL(VECTOR_ELT(out, 3));
  int *distinct = LOGICAL(VECTOR_ELT(out, 4));
  double *kept = REAL(VECTOR_ELT(out, 5));
  double bad_weight = 0.0;
  for (int g = 0; g < groups; ++g) {
    const ResultantSums &t = totals[g];
    // With weights n is the accumulated w, and only n_kept still holds the count.
    n[g] = weighted ? t.w.value() : static_cast<double>(t.count);
    c[g] = t.c.value();
    s[g] = t.s.value();
    missing[g] = static_cast<double>(t.missing);
    distinct[g] = t.distinct;
    kept[g] = static_cast<double>(t.count);
    bad_weight += static_cast<double>(t.bad_weight);
  }
  REAL(VECTOR_ELT(out, 6))[0] = bad_weight;
  REAL(VECTOR_ELT(out, 7))[0] = static_cast<double>(bad_groups);
}

}  // namespace vanomir
