// The column-sum loop of the von Mises-Fisher fit, per instruction set: the
// same operations in the same order, so the same bits on every CPU.
#ifndef VANOMIR_SIMD_VMF_SUMS_H
#define VANOMIR_SIMD_VMF_SUMS_H

#include "frame_index.h"
#include "num_compensated_sum.h"
#include "simd_dispatch.h"

namespace vanomir {

// Rows [begin, end) of the n x d matrix x (weights w, may be null) added to
// s[0, d + 1); returns the rows holding a NaN; *bad_row: the first row off
// unit length, left alone when there is none.
Index vmf_sums_range_base(const double *x, Index n, int d, const double *w, Index begin,
                          Index end, CompensatedSum *s, Index *bad_row);

#ifdef VANOMIR_SIMD_X86
// Only on a CPU with AVX2 (cpu_features()).
Index vmf_sums_range_avx2(const double *x, Index n, int d, const double *w, Index begin,
                          Index end, CompensatedSum *s, Index *bad_row);
#else
inline Index vmf_sums_range_avx2(const double *x, Index n, int d, const double *w,
                                 Index begin, Index end, CompensatedSum *s,
                                 Index *bad_row) {
  return vmf_sums_range_base(x, n, d, w, begin, end, s, bad_row);
}
#endif

}  // namespace vanomir

#endif
