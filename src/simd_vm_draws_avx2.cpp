// The draws' batch loops on AVX2 (4 doubles, 4 lanes' words per vector).
// Everything below the target selection is compiled for that instruction
// set, and is only reached on a CPU that has it; the helpers of dist_vm_draws.h
// are compiled before it, for the baseline, and inlined here.
#include "dist_vm_draws.h"

#ifdef VANOMIR_SIMD_X86

#include <immintrin.h>

VANOMIR_TARGET_BEGIN("avx2")

#include "dist_vm_draw_batch.h"

namespace vanomir {
namespace {
struct Avx2Lanes {
  static constexpr int kBytes = 32;  // the generator state's vectors
  static void sqrt(double *v, int n) {
    int i = 0;
    for (; n - i >= 4; i += 4) _mm256_storeu_pd(v + i, _mm256_sqrt_pd(_mm256_loadu_pd(v + i)));
    for (; i < n; ++i) _mm_store_sd(v + i, _mm_sqrt_sd(_mm_setzero_pd(), _mm_load_sd(v + i)));
  }
};
}  // namespace
RejectBlockFn reject_block_avx2() { return DrawBatch<Avx2Lanes>::reject_block; }
ParamBlockFn param_block_avx2() { return DrawBatch<Avx2Lanes>::param_block; }
}  // namespace vanomir

VANOMIR_TARGET_END

#endif
