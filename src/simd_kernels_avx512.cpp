// The kernels' loops on 8-lane AVX-512 vectors with libmvec's AVX-512 routines.
// Everything below the target selection is compiled for that instruction
// set (templates included), and is only reached on a CPU that has it.
#include "simd_kernels.h"

#if defined(VANOMIR_HAVE_LIBMVEC) && defined(VANOMIR_SIMD_X86)

#include <immintrin.h>

VANOMIR_TARGET_BEGIN("avx512f")

#include "simd_lane_x86.h"
#include "kern_vec_loops.h"

namespace vanomir {

VANOMIR_X86_LANE(Avx512Lane, __m512d, 8, _mm512, _ZGVeN8v)

namespace {
constexpr VecKernels avx512_set = VecLoops<Avx512Lane>::set("libmvec-avx512");
}

VANOMIR_TARGET_END

const VecKernels &vec_kernels_avx512() { return avx512_set; }

}  // namespace vanomir

#endif
