// The kernels' loops on 8-lane AVX-512 vectors with libmvec's AVX-512 routines.
// Everything below the target selection is compiled for that instruction
// set (templates included), and is only reached on a CPU that has it.
#include "simd_kernels.h"

#ifdef VANOMIR_HAVE_LIBMVEC

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

#include "simd_lane_x86.h"
#include "kern_vec_loops.h"

namespace vanomir {

VANOMIR_X86_LANE(Avx512Lane, __m512d, 8, _mm512, _ZGVeN8v)

namespace {
constexpr VecKernels avx512_set = VecLoops<Avx512Lane>::set("libmvec-avx512");
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const VecKernels &vec_kernels_avx512() { return avx512_set; }

}  // namespace vanomir

#endif
