// The kernels' loops on 4-lane AVX2 vectors with libmvec's AVX2 routines.
// Everything below the target selection is compiled for that instruction
// set (templates included), and is only reached on a CPU that has it.
#include "simd_kernels.h"

#ifdef VANOMIR_HAVE_LIBMVEC

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "simd_lane_x86.h"
#include "kern_vec_loops.h"

namespace vanomir {

VANOMIR_X86_LANE(Avx2Lane, __m256d, 4, _mm256, _ZGVdN4v)

namespace {
constexpr VecKernels avx2_set = VecLoops<Avx2Lane>::set("libmvec-avx2");
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const VecKernels &vec_kernels_avx2() { return avx2_set; }

}  // namespace vanomir

#endif
