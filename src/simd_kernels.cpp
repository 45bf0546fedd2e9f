// Choice of the kernels' loops by the CPU's features, and the scalar set.
#include "simd_kernels.h"

#include <cmath>

#include "kern_vec_loops.h"
#include "simd_dispatch.h"

namespace vanomir {

namespace {

// The lane interface VecLoops expects, on a plain double. With W = 1 any count is a whole number
// of vectors, so no tail is left to pad.
struct ScalarLane {
  using V = double;
  static constexpr int W = 1;
  static V load(const double *p) { return *p; }
  static void store(double *p, V v) { *p = v; }
  static V set1(double x) { return x; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V mul(V a, V b) { return a * b; }
  static V cos(V a) { return std::cos(a); }
  static V sin(V a) { return std::sin(a); }
  static V exp(V a) { return std::exp(a); }
};

// Built at compile time, so references to it are valid even during static initialisation.
constexpr VecKernels scalar_set = VecLoops<ScalarLane>::set("scalar");

}  // namespace

const VecKernels &vec_kernels_scalar() { return scalar_set; }

#ifdef VANOMIR_HAVE_LIBMVEC

const VecKernels &vec_kernels() {
#ifdef VANOMIR_SIMD_X86
  const vanomir::CpuFeatures &cpu = vanomir::cpu_features();
  // Widest first: a CPU with AVX-512F also reports AVX2, so testing AVX2 earlier would keep the
  // 8-lane set from being chosen.
  if (cpu.avx512f) return vec_kernels_avx512();
  if (cpu.avx2) return vec_kernels_avx2();
#endif
  return vec_kernels_sse2();  // SSE2 is part of x86-64
}

#else

const VecKernels &vec_kernels() { return scalar_set; }

#endif

}  // namespace vanomir
