// .Call entry: per group, the sum of w 2 sin^2((y - ref) / 2) about a
// reference direction, for an accurate 1 - Rbar of concentrated samples.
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

// Checks the arguments, sets up working memory, lets vm_dispersion_sums accumulate into slots and
// totals, then copies one total per group into the result. Grouped calls take that memory from R's
// transient heap, ungrouped ones from the stack. An interrupt discards the result.
extern "C" SEXP circ_dispersion(SEXP y, SEXP ref, SEXP w, SEXP group, SEXP ngroups,
                                SEXP n_threads) {
  const int G = check_resultant_args(y, w, group, ngroups, n_threads);
  // The bound is G, not the length of y, since ref holds one direction per group.
  if (TYPEOF(ref) != REALSXP || Rf_xlength(ref) != G)
    Rf_error("'ref' must be a double vector with one element per group");
  const R_xlen_t n = Rf_xlength(y);
  const bool grouped = !Rf_isNull(group);
  const int threads = team_threads(INTEGER(n_threads)[0], n);

  // The extra last element serves as the ungrouped totals, which therefore have room for one group
  // only.
  CompensatedSum stack_slots[kResultantMaxBlocks + 1];
  const Index nslots = dispersion_slots(n, G, grouped);
  CompensatedSum *slots =
      grouped ? reinterpret_cast<CompensatedSum *>(R_alloc(static_cast<std::size_t>(nslots),
                                                           sizeof(CompensatedSum)))
              : stack_slots;
  CompensatedSum *totals = grouped ? reinterpret_cast<CompensatedSum *>(R_alloc(
                                         static_cast<std::size_t>(G), sizeof(CompensatedSum)))
                                   : stack_slots + kResultantMaxBlocks;
  // Allocated ahead of the kernel because a failed R allocation jumps out of this function.
  SEXP out = PROTECT(Rf_allocVector(REALSXP, G));

  const bool stopped = vm_dispersion_sums(
      REAL(y), Rf_isNull(w) ? nullptr : REAL(w), grouped ? INTEGER(group) : nullptr, n,
      REAL(ref), G, threads, slots, totals, interrupt_poll());
  if (stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  // Each total is still a compensated sum here; value() reduces it to the double that R receives.
  for (int g = 0; g < G; ++g) REAL(out)[g] = totals[g].value();
  UNPROTECT(1);
  return out;
}
