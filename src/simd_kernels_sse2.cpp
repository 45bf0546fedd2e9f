// The kernels' loops on 2-lane SSE2 vectors with libmvec's SSE2 routines
// (SSE2 is part of x86-64: no target selection needed).
#include "simd_kernels.h"

#ifdef VANOMIR_HAVE_LIBMVEC

#include "simd_lane_x86.h"
#include "kern_vec_loops.h"

namespace vanomir {

VANOMIR_X86_LANE(Sse2Lane, __m128d, 2, _mm, _ZGVbN2v)

namespace {
constexpr VecKernels sse2_set = VecLoops<Sse2Lane>::set("libmvec-sse2");
}

const VecKernels &vec_kernels_sse2() { return sse2_set; }

}  // namespace vanomir

#endif
