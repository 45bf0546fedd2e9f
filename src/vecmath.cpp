// Dispatch of the batch routines on the CPU's features. The wider sets are
// compiled with target attributes so that the rest of the library keeps the
// baseline instruction set; libmvec's own entry points choose their best
// implementation for the width we call.
#include "vecmath.h"

#include <cmath>

namespace {

void cos_scalar(const double *x, double *out) {
  for (int j = 0; j < kVecBatch; ++j) out[j] = std::cos(x[j]);
}
void sin_scalar(const double *x, double *out) {
  for (int j = 0; j < kVecBatch; ++j) out[j] = std::sin(x[j]);
}
void exp_scalar(const double *x, double *out) {
  for (int j = 0; j < kVecBatch; ++j) out[j] = std::exp(x[j]);
}

const VecMath scalar_set{cos_scalar, sin_scalar, exp_scalar, "scalar"};

}  // namespace

#ifdef VANOMIR_HAVE_LIBMVEC

#include <immintrin.h>

// glibc's vector ABI names: b = SSE2, 2 lanes; d = AVX2, 4 lanes; e = AVX-512,
// 8 lanes. They keep NaN and infinities as the scalar functions do (no
// fast-math needed to reach them).
extern "C" {
__m128d _ZGVbN2v_cos(__m128d);
__m128d _ZGVbN2v_sin(__m128d);
__m128d _ZGVbN2v_exp(__m128d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_cos(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_sin(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_exp(__m256d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_cos(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_sin(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_exp(__m512d);
}

namespace {

#define VANOMIR_SSE2_BATCH(name, fn)                              \
  void name(const double *x, double *out) {                       \
    for (int j = 0; j < kVecBatch; j += 2)                        \
      _mm_storeu_pd(out + j, fn(_mm_loadu_pd(x + j)));            \
  }
#define VANOMIR_AVX2_BATCH(name, fn)                              \
  __attribute__((target("avx2"))) void name(const double *x,      \
                                            double *out) {        \
    for (int j = 0; j < kVecBatch; j += 4)                        \
      _mm256_storeu_pd(out + j, fn(_mm256_loadu_pd(x + j)));      \
  }
#define VANOMIR_AVX512_BATCH(name, fn)                            \
  __attribute__((target("avx512f"))) void name(const double *x,   \
                                               double *out) {     \
    for (int j = 0; j < kVecBatch; j += 8)                        \
      _mm512_storeu_pd(out + j, fn(_mm512_loadu_pd(x + j)));      \
  }

VANOMIR_SSE2_BATCH(cos_sse2, _ZGVbN2v_cos)
VANOMIR_SSE2_BATCH(sin_sse2, _ZGVbN2v_sin)
VANOMIR_SSE2_BATCH(exp_sse2, _ZGVbN2v_exp)
VANOMIR_AVX2_BATCH(cos_avx2, _ZGVdN4v_cos)
VANOMIR_AVX2_BATCH(sin_avx2, _ZGVdN4v_sin)
VANOMIR_AVX2_BATCH(exp_avx2, _ZGVdN4v_exp)
VANOMIR_AVX512_BATCH(cos_avx512, _ZGVeN8v_cos)
VANOMIR_AVX512_BATCH(sin_avx512, _ZGVeN8v_sin)
VANOMIR_AVX512_BATCH(exp_avx512, _ZGVeN8v_exp)

const VecMath sse2_set{cos_sse2, sin_sse2, exp_sse2, "libmvec-sse2"};
const VecMath avx2_set{cos_avx2, sin_avx2, exp_avx2, "libmvec-avx2"};
const VecMath avx512_set{cos_avx512, sin_avx512, exp_avx512, "libmvec-avx512"};

}  // namespace

const VecMath &vec_math() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return avx512_set;
  if (__builtin_cpu_supports("avx2")) return avx2_set;
  return sse2_set;  // SSE2 is part of x86-64
}

#else

const VecMath &vec_math() { return scalar_set; }

#endif

const VecMath &vec_math_scalar() { return scalar_set; }
