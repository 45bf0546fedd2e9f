// The lane type VecLoops runs on for one x86 vector type, with libmvec's
// cos, sin and exp of that width. Each vec_kernels_<isa>.cpp expands it under
// its own target selection.
#ifndef VANOMIR_SIMD_LANE_X86_H
#define VANOMIR_SIMD_LANE_X86_H

#include <immintrin.h>

// Name: the lane type; Vec: the vector type; Width: doubles per vector;
// P: the intrinsics' prefix (_mm, _mm256, _mm512); Abi: libmvec's name prefix
// for that width in glibc's vector ABI (_ZGVbN2v SSE2, _ZGVdN4v AVX2,
// _ZGVeN8v AVX-512). These routines keep NaN and infinities as the scalar
// functions do, with no fast-math needed to reach them.
#define VANOMIR_X86_LANE(Name, Vec, Width, P, Abi)                 \
  extern "C" {                                                     \
  Vec Abi##_cos(Vec);                                              \
  Vec Abi##_sin(Vec);                                              \
  Vec Abi##_exp(Vec);                                              \
  }                                                                \
  namespace {                                                      \
  struct Name {                                                    \
    using V = Vec;                                                 \
    static constexpr int W = Width;                                \
    static V load(const double *p) { return P##_loadu_pd(p); }    \
    static void store(double *p, V v) { P##_storeu_pd(p, v); }     \
    static V set1(double x) { return P##_set1_pd(x); }             \
    static V add(V a, V b) { return P##_add_pd(a, b); }            \
    static V sub(V a, V b) { return P##_sub_pd(a, b); }            \
    static V mul(V a, V b) { return P##_mul_pd(a, b); }            \
    static V cos(V a) { return Abi##_cos(a); }                     \
    static V sin(V a) { return Abi##_sin(a); }                     \
    static V exp(V a) { return Abi##_exp(a); }                     \
  };                                                               \
  }

#endif
