// .Call entries for groups named by the values of a double vector: the
// distinct values in R's sorted order, and the resultant and dispersion
// passes grouped by the values themselves, so that no vector of codes as
// long as the data is ever made.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_resultant_list.h"
#include "kern_group_keys.h"
#include "kern_resultant.h"
#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

namespace {

// A table of `slots` slots and room for `keys` keys, in R's transient heap
// (freed on return), its slots free.
GroupKeyTable transient_table(Index slots, Index keys) {
  GroupKeyTable t;
  t.code = reinterpret_cast<int *>(R_alloc(static_cast<std::size_t>(slots), sizeof(int)));
  t.bits = reinterpret_cast<std::uint64_t *>(
      R_alloc(static_cast<std::size_t>(keys > 0 ? keys : 1), sizeof(std::uint64_t)));
  t.mask = slots - 1;
  for (Index s = 0; s < slots; ++s) t.code[s] = 0;
  return t;
}

// The lookup table of the sorted keys.
GroupKeyTable keys_table(SEXP keys) {
  const int G = Rf_length(keys);
  GroupKeyTable t = transient_table(group_table_slots(G), G);
  group_table_fill(t, REAL(keys), G);
  return t;
}

int check_keyed_args(SEXP y, SEXP w, SEXP group, SEXP keys, SEXP n_threads) {
  if (TYPEOF(y) != REALSXP) Rf_error("'y' must be a double vector");
  const R_xlen_t n = Rf_xlength(y);
  if (!Rf_isNull(w) && (TYPEOF(w) != REALSXP || Rf_xlength(w) != n))
    Rf_error("'weights' must be NULL or a double vector as long as 'y'");
  if (TYPEOF(group) != REALSXP || Rf_xlength(group) != n)
    Rf_error("'group' must be a double vector as long as 'y'");
  if (TYPEOF(keys) != REALSXP || Rf_xlength(keys) < 1 || Rf_xlength(keys) > INT_MAX - 1)
    Rf_error("'keys' must be a double vector of at least 1 element");
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) < 1)
    Rf_error("'n_threads' must be an integer vector of at least 1 element");
  return Rf_length(keys);
}

}  // namespace

extern "C" SEXP circ_group_keys(SEXP x) {
  if (TYPEOF(x) != REALSXP) Rf_error("'x' must be a double vector");
  const Index n = Rf_xlength(x);
  Index slots = group_table_slots(n < 4096 ? n : 4096);
  GroupKeyTable t = transient_table(slots, slots / 2);
  double *distinct = reinterpret_cast<double *>(
      R_alloc(static_cast<std::size_t>(slots / 2), sizeof(double)));
  Index count = 0, pos = 0;
  bool stopped = false;
  while (!group_distinct_scan(REAL(x), n, &pos, t, distinct, &count, &stopped,
                              interrupt_poll())) {
    if (stopped) reraise_interrupt();
    // Full: four times the slots, the values so far keeping their codes.
    slots *= 4;
    t = transient_table(slots, slots / 2);
    double *more = reinterpret_cast<double *>(
        R_alloc(static_cast<std::size_t>(slots / 2), sizeof(double)));
    std::memcpy(more, distinct, static_cast<std::size_t>(count) * sizeof(double));
    distinct = more;
    group_table_fill(t, distinct, static_cast<int>(count));
  }
  group_sort_keys(distinct, count);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
  if (count > 0)
    std::memcpy(REAL(out), distinct, static_cast<std::size_t>(count) * sizeof(double));
  UNPROTECT(1);
  return out;
}

extern "C" SEXP circ_resultant_keyed(SEXP y, SEXP w, SEXP group, SEXP keys, SEXP n_threads) {
  const int G = check_keyed_args(y, w, group, keys, n_threads);
  const R_xlen_t n = Rf_xlength(y);
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const GroupKeyTable table = keys_table(keys);
  ResultantSums *slots = reinterpret_cast<ResultantSums *>(R_alloc(
      static_cast<std::size_t>(resultant_slots(n, G, true)), sizeof(ResultantSums)));
  ResultantSums *totals = reinterpret_cast<ResultantSums *>(
      R_alloc(static_cast<std::size_t>(G), sizeof(ResultantSums)));

  SEXP out = PROTECT(resultant_list_alloc(G, false));

  Index bad_group = 0;
  const bool stopped =
      vm_resultant_sums_keyed(REAL(y), Rf_isNull(w) ? nullptr : REAL(w), REAL(group), table,
                              n, G, threads, slots, totals, &bad_group, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  resultant_list_fill(out, totals, G, !Rf_isNull(w), bad_group);
  UNPROTECT(1);
  return out;
}

extern "C" SEXP circ_dispersion_keyed(SEXP y, SEXP ref, SEXP w, SEXP group, SEXP keys,
                                      SEXP n_threads) {
  const int G = check_keyed_args(y, w, group, keys, n_threads);
  if (TYPEOF(ref) != REALSXP || Rf_xlength(ref) != G)
    Rf_error("'ref' must be a double vector with one element per group");
  const R_xlen_t n = Rf_xlength(y);
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const GroupKeyTable table = keys_table(keys);
  CompensatedSum *slots = reinterpret_cast<CompensatedSum *>(R_alloc(
      static_cast<std::size_t>(dispersion_slots(n, G, true)), sizeof(CompensatedSum)));
  CompensatedSum *totals = reinterpret_cast<CompensatedSum *>(
      R_alloc(static_cast<std::size_t>(G), sizeof(CompensatedSum)));
  SEXP out = PROTECT(Rf_allocVector(REALSXP, G));
  const bool stopped =
      vm_dispersion_sums_keyed(REAL(y), Rf_isNull(w) ? nullptr : REAL(w), REAL(group), table,
                               n, REAL(ref), G, threads, slots, totals, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  for (int g = 0; g < G; ++g) REAL(out)[g] = totals[g].value();
  UNPROTECT(1);
  return out;
}

// c(min(x), max(x)) of an integer vector in one pass, NA if any element is
// NA (x non-empty).
extern "C" SEXP circ_int_range(SEXP x) {
  if (TYPEOF(x) != INTSXP || Rf_xlength(x) < 1)
    Rf_error("'x' must be a non-empty integer vector");
  const R_xlen_t n = Rf_xlength(x);
  const int *p = INTEGER(x);
  // NA_INTEGER is the smallest int: an NA makes the minimum NA.
  int lo = INT_MAX, hi = INT_MIN;
  for (R_xlen_t i = 0; i < n;) {
    const R_xlen_t end = n - i > kInterruptChunk * 16 ? i + kInterruptChunk * 16 : n;
    for (; i < end; ++i) {
      const int v = p[i];
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    R_CheckUserInterrupt();
  }
  const bool na = lo == NA_INTEGER;
  SEXP out = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(out)[0] = na ? NA_INTEGER : lo;
  INTEGER(out)[1] = na ? NA_INTEGER : hi;
  UNPROTECT(1);
  return out;
}
