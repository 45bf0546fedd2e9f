// The kernels' loops on 8-lane AVX-512 vectors with libmvec's AVX-512 routines.
// Everything below the target selection is compiled for that instruction
// set (templates included), and is only reached on a CPU that has it.
#include "vec_kernels.h"

#ifdef VANOMIR_HAVE_LIBMVEC

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

#include "vec_loops.h"

extern "C" {
__m512d _ZGVeN8v_cos(__m512d);
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_exp(__m512d);
}

namespace {

struct Avx512Lane {
  using V = __m512d;
  static constexpr int W = 8;
  static V load(const double *p) { return _mm512_loadu_pd(p); }
  static void store(double *p, V v) { _mm512_storeu_pd(p, v); }
  static V set1(double x) { return _mm512_set1_pd(x); }
  static V add(V a, V b) { return _mm512_add_pd(a, b); }
  static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V cos(V a) { return _ZGVeN8v_cos(a); }
  static V sin(V a) { return _ZGVeN8v_sin(a); }
  static V exp(V a) { return _ZGVeN8v_exp(a); }
};

constexpr VecKernels avx512_set = VecLoops<Avx512Lane>::set("libmvec-avx512");

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const VecKernels &vec_kernels_avx512() { return avx512_set; }

#endif
