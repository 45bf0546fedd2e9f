// The choice of instruction set at run time, for every path that has
// several: which wider sets are built at all, how code is compiled for one,
// and the one reading of the CPU's features.
//
// Include this before any target region (VANOMIR_TARGET_BEGIN), so that the
// probe's declaration stays compiled for the baseline.
#ifndef VANOMIR_SIMD_DISPATCH_H
#define VANOMIR_SIMD_DISPATCH_H

// VANOMIR_SIMD_X86: the AVX2 and AVX-512 paths exist. They need x86-64 and
// GCC's or Clang's target selection, and are left out on Windows: there the
// stack is only 16-byte aligned, and GCC may spill 32-byte AVX registers
// with aligned stores, which fault. The baseline (SSE2) paths serve there.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(_WIN32)
#define VANOMIR_SIMD_X86 1
#endif

#ifdef VANOMIR_SIMD_X86

#define VANOMIR_PRAGMA(x) _Pragma(#x)

// Everything between VANOMIR_TARGET_BEGIN(isa) and VANOMIR_TARGET_END,
// templates defined there included, is compiled for the instruction set
// isa ("avx2", "avx512f"). Only code reached after the probe may run there.
#if defined(__clang__)
#define VANOMIR_TARGET_BEGIN(isa) \
  VANOMIR_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define VANOMIR_TARGET_END VANOMIR_PRAGMA(clang attribute pop)
#else
#define VANOMIR_TARGET_BEGIN(isa) \
  VANOMIR_PRAGMA(GCC push_options) VANOMIR_PRAGMA(GCC target(isa))
#define VANOMIR_TARGET_END VANOMIR_PRAGMA(GCC pop_options)
#endif

#endif  // VANOMIR_SIMD_X86

namespace vanomir {

// The features of this CPU the wider paths need (with the operating
// system's support for their registers). All false where VANOMIR_SIMD_X86 is
// not defined.
struct CpuFeatures {
  bool avx2;
  bool avx512f;
};

// Read once, on first use (thread-safe), then the same for every caller: so
// every thread of a kernel, and every kernel, runs the same set.
const CpuFeatures &cpu_features();

}  // namespace vanomir

#endif
