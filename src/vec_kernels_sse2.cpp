// The kernels' loops on 2-lane SSE2 vectors with libmvec's SSE2 routines
// (SSE2 is part of x86-64: no target selection needed).
#include "vec_kernels.h"

#ifdef VANOMIR_HAVE_LIBMVEC

#include <immintrin.h>

#include "vec_loops.h"

// glibc's vector ABI names; they keep NaN and infinities as the scalar
// functions do, with no fast-math needed to reach them.
extern "C" {
__m128d _ZGVbN2v_cos(__m128d);
__m128d _ZGVbN2v_sin(__m128d);
__m128d _ZGVbN2v_exp(__m128d);
}

namespace {

struct Sse2Lane {
  using V = __m128d;
  static constexpr int W = 2;
  static V load(const double *p) { return _mm_loadu_pd(p); }
  static void store(double *p, V v) { _mm_storeu_pd(p, v); }
  static V set1(double x) { return _mm_set1_pd(x); }
  static V add(V a, V b) { return _mm_add_pd(a, b); }
  static V sub(V a, V b) { return _mm_sub_pd(a, b); }
  static V mul(V a, V b) { return _mm_mul_pd(a, b); }
  static V cos(V a) { return _ZGVbN2v_cos(a); }
  static V sin(V a) { return _ZGVbN2v_sin(a); }
  static V exp(V a) { return _ZGVbN2v_exp(a); }
};

constexpr VecKernels sse2_set = VecLoops<Sse2Lane>::set("libmvec-sse2");

}  // namespace

const VecKernels &vec_kernels_sse2() { return sse2_set; }

#endif
