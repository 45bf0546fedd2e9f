// .Call entry: the von Mises sufficient statistics of a vector of angles,
// optionally weighted and per group.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "call_args.h"
#include "call_interrupt.h"
#include "call_resultant_list.h"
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

  // lo, hi and first_missing (1-based, 0 if none) describe the whole vector;
  // grouped calls give the range and an NA first_missing.
  SEXP out = PROTECT(resultant_list_alloc(G, true));

  Index bad_group = 0;
  const bool stopped = vm_resultant_sums(
      REAL(y), Rf_isNull(w) ? nullptr : REAL(w), grouped ? INTEGER(group) : nullptr, n, G,
      threads, slots, totals, &bad_group, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }

  resultant_list_fill(out, totals, G, !Rf_isNull(w), bad_group);
  REAL(VECTOR_ELT(out, 8))[0] = grouped && G == 0 ? NA_REAL : totals[0].lo;
  REAL(VECTOR_ELT(out, 9))[0] = grouped && G == 0 ? NA_REAL : totals[0].hi;
  REAL(VECTOR_ELT(out, 10))[0] = grouped ? NA_REAL : static_cast<double>(totals[0].first_missing + 1);
  UNPROTECT(1);
  return out;
}
