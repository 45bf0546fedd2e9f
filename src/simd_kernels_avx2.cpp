// The kernels' loops on 4-lane AVX2 vectors with libmvec's AVX2 routines.
// Everything below the target selection is compiled for that instruction
// set (templates included), and is only reached on a CPU that has it.
#include "simd_kernels.h"

#if defined(VANOMIR_HAVE_LIBMVEC) && defined(VANOMIR_SIMD_X86)

#include <immintrin.h>

VANOMIR_TARGET_BEGIN("avx2")

#include "simd_lane_x86.h"
#include "kern_vec_loops.h"

namespace vanomir {

VANOMIR_X86_LANE(Avx2Lane, __m256d, 4, _mm256, _ZGVdN4v)

namespace {
constexpr VecKernels avx2_set = VecLoops<Avx2Lane>::set("libmvec-avx2");
}

VANOMIR_TARGET_END

const VecKernels &vec_kernels_avx2() { return avx2_set; }

}  // namespace vanomir

#endif
