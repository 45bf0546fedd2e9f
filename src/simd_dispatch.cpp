// The one reading of the CPU's features (simd_dispatch.h).
#include "simd_dispatch.h"

namespace vanomir {

namespace {
CpuFeatures probe() {
  CpuFeatures f{false, false};
#ifdef VANOMIR_SIMD_X86
  __builtin_cpu_init();
  f.avx2 = __builtin_cpu_supports("avx2");
  f.avx512f = __builtin_cpu_supports("avx512f");
#endif
  return f;
}
}  // namespace

const CpuFeatures &cpu_features() {
  static const CpuFeatures features = probe();
  return features;
}

}  // namespace vanomir
