// The kernels' loops on 4-lane AVX2 vectors with libmvec's AVX2 routines.
// Everything below the target selection is compiled for that instruction
// set (templates included), and is only reached on a CPU that has it.
#include "vec_kernels.h"

#ifdef VANOMIR_HAVE_LIBMVEC

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "vec_loops.h"

extern "C" {
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_exp(__m256d);
}

namespace {

struct Avx2Lane {
  using V = __m256d;
  static constexpr int W = 4;
  static V load(const double *p) { return _mm256_loadu_pd(p); }
  static void store(double *p, V v) { _mm256_storeu_pd(p, v); }
  static V set1(double x) { return _mm256_set1_pd(x); }
  static V add(V a, V b) { return _mm256_add_pd(a, b); }
  static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V cos(V a) { return _ZGVdN4v_cos(a); }
  static V sin(V a) { return _ZGVdN4v_sin(a); }
  static V exp(V a) { return _ZGVdN4v_exp(a); }
};

constexpr VecKernels avx2_set = VecLoops<Avx2Lane>::set("libmvec-avx2");

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const VecKernels &vec_kernels_avx2() { return avx2_set; }

#endif
