// The column-sum loop compiled for AVX2: four lanes per instruction where the
// baseline has two, for the pass that is otherwise bound by its additions.
#include "simd_vmf_sums.h"

#ifdef VANOMIR_SIMD_X86

#include <cmath>

#include "frame_index.h"
#include "kern_vmf.h"
#include "num_compensated_sum.h"

VANOMIR_TARGET_BEGIN("avx2")

#include "kern_vmf_loops.h"

namespace vanomir {

Index vmf_sums_range_avx2(const double *x, Index n, int d, const double *w, Index begin,
                          Index end, CompensatedSum *s, Index *bad_row) {
  return vmf_sums_range_impl(x, n, d, w, begin, end, s, bad_row);
}

}  // namespace vanomir

VANOMIR_TARGET_END

#endif
