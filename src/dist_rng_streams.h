// Reproducible random streams for the threaded samplers.
//
// The generator is xoshiro256+ (Blackman and Vigna's generator, as published
// and as the dqrng package's headers provide it; its upper bits make the
// doubles, the use its authors recommend). The samplers step eight of them
// side by side in vector registers (LaneStreams); a native test checks each
// lane against dqrng's generator. Reasons: it is fast (one draw is a few
// additions, shifts and rotations), its 2^256 - 1 period leaves no chance of
// two streams overlapping, and it is kept by a CRAN package that Debian
// ships. A counter-based generator (threefry, from sitmo) would give
// independent streams by construction too, but costs several times more per
// draw.
//
// Seeding: the caller draws one 64-bit seed from R's generator on R's thread
// (two 32-bit words; see rng_seed_words() in R/rvm.R). The output is cut into
// blocks of kBlockDraws draws; block b draws from its own kLanes generators,
// used side by side (LaneStreams). Generator l of block b has its 256-bit
// state filled by SplitMix64 (the seeding the generator's authors recommend)
// started at mix64(seed + mix64(kLanes b + l)). mix64 is a bijection, so
// distinct generators start SplitMix at distinct points, which lie far apart
// on its 2^64 cycle. Which thread runs a block does not matter, so the
// results are the same for every thread count.
#ifndef VANOMIR_DIST_RNG_STREAMS_H
#define VANOMIR_DIST_RNG_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xoshiro.h>

#include "simd_dispatch.h"

namespace vanomir {

using BlockGenerator = dqrng::xoshiro256plus;

// Results per block. Fixed: changing it changes every stream.
constexpr std::ptrdiff_t kBlockDraws = 4096;

// SplitMix64's output function: a bijection of the 64-bit words.
inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The seed from two 32-bit words (R's generator gives 32 bits per draw).
inline std::uint64_t stream_seed(std::uint32_t hi, std::uint32_t lo) {
  return (std::uint64_t(hi) << 32) | lo;
}

// The generator of block `block` under `seed`.
inline BlockGenerator block_generator(std::uint64_t seed, std::uint64_t block) {
  return BlockGenerator(mix64(seed + mix64(block)));
}

// A block's kLanes generators side by side, stepped together: the same
// xoshiro256+ as BlockGenerator (a native test compares the two), with the
// state laid out lane by lane so that a step is a few vector instructions.
// One generator's steps form a chain a processor cannot overlap; eight
// chains run at the speed of its vector units. Lane l of block b is seeded
// as BlockGenerator would be from the index kLanes b + l.
constexpr int kLanes = 8;

// Forced inlining: the batch loops of each instruction set must hold the
// generator's steps in their own code, compiled for that set.
#if defined(__GNUC__) || defined(__clang__)
#define VANOMIR_INLINE inline __attribute__((always_inline))
#else
#define VANOMIR_INLINE inline
#endif

// Whole unrolling of the short loops over a state's vectors, so that the
// vectors stay in registers.
#if defined(__clang__)
#define VANOMIR_UNROLL _Pragma("clang loop unroll(full)")
#elif defined(__GNUC__)
#define VANOMIR_UNROLL _Pragma("GCC unroll 8")
#else
#define VANOMIR_UNROLL
#endif

struct LaneStreams {
  alignas(64) std::uint64_t s0[kLanes], s1[kLanes], s2[kLanes], s3[kLanes];

  LaneStreams(std::uint64_t seed, std::uint64_t block) {
    for (int l = 0; l < kLanes; ++l) {
      // SplitMix64, as dqrng's xoshiro seeds itself from one word.
      std::uint64_t z = mix64(seed + mix64(block * kLanes + std::uint64_t(l)));
      std::uint64_t *w[4] = {s0, s1, s2, s3};
      for (int j = 0; j < 4; ++j) w[j][l] = mix64(z += 0x9e3779b97f4a7c15ULL);
    }
  }

  // The next 3 n / kLanes results of every lane (n a multiple of kLanes):
  // lane l's results 3 g, 3 g + 1 and 3 g + 2 go to w0, w1 and w2 at
  // g kLanes + l. Bytes: the width of the vectors to hold the state in, 16
  // for SSE2, 32 for AVX2 (1 for the scalar loop). The results do not depend
  // on it.
  template <int Bytes = 1>
  VANOMIR_INLINE void fill3(std::uint64_t *w0, std::uint64_t *w1, std::uint64_t *w2,
                    int n) {
    std::uint64_t *out[3] = {w0, w1, w2};
#ifndef VANOMIR_SIMD_X86
    // 32-byte locals only in the AVX2 paths, which exist where their spills
    // are safe.
    static_assert(Bytes <= 16, "32-byte vectors outside the AVX paths");
#endif
#if defined(__GNUC__) || defined(__clang__)
    if constexpr (Bytes >= 16) {
      // The state in vector registers (GCC's vector extension).
      constexpr int W = Bytes / 8, V = kLanes / W;
      typedef std::uint64_t U __attribute__((vector_size(Bytes)));
      U a[V], b[V], c[V], d[V];
      VANOMIR_UNROLL
      for (int v = 0; v < V; ++v) {
        std::memcpy(&a[v], s0 + v * W, sizeof(U));
        std::memcpy(&b[v], s1 + v * W, sizeof(U));
        std::memcpy(&c[v], s2 + v * W, sizeof(U));
        std::memcpy(&d[v], s3 + v * W, sizeof(U));
      }
      for (int j = 0; j < n; j += kLanes) {
        VANOMIR_UNROLL
        for (int i = 0; i < 3; ++i) {
          VANOMIR_UNROLL
      for (int v = 0; v < V; ++v) {
            const U r = a[v] + d[v];
            std::memcpy(out[i] + j + v * W, &r, sizeof r);
            const U t = b[v] << 17;
            c[v] ^= a[v];
            d[v] ^= b[v];
            b[v] ^= c[v];
            a[v] ^= d[v];
            c[v] ^= t;
            d[v] = (d[v] << 45) | (d[v] >> 19);
          }
        }
      }
      VANOMIR_UNROLL
      for (int v = 0; v < V; ++v) {
        std::memcpy(s0 + v * W, &a[v], sizeof(U));
        std::memcpy(s1 + v * W, &b[v], sizeof(U));
        std::memcpy(s2 + v * W, &c[v], sizeof(U));
        std::memcpy(s3 + v * W, &d[v], sizeof(U));
      }
      return;
    }
#endif
    for (int j = 0; j < n; j += kLanes)
      for (int i = 0; i < 3; ++i)
        for (int l = 0; l < kLanes; ++l) {
          out[i][j + l] = s0[l] + s3[l];
          const std::uint64_t t = s1[l] << 17;
          s2[l] ^= s0[l];
          s3[l] ^= s1[l];
          s1[l] ^= s2[l];
          s0[l] ^= s3[l];
          s2[l] ^= t;
          s3[l] = (s3[l] << 45) | (s3[l] >> 19);
        }
  }
};

// Doubles from the upper 52 bits of a result, set as the mantissa of a
// number in [1, 2) and moved by exact additions: integer steps and
// exact arithmetic only.
inline double mantissa_double(std::uint64_t w, std::uint64_t exponent) {
  const std::uint64_t bits = (w >> 12) | exponent;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
// In [0, 1), multiples of 2^-52;
inline double uniform_co(std::uint64_t w) {
  return mantissa_double(w, 0x3ff0000000000000ULL) - 1.0;
}
// in (0, 1), odd multiples of 2^-53 (never 0, so logs and ratios are safe);
inline double uniform_oo(std::uint64_t w) {
  return mantissa_double(w, 0x3ff0000000000000ULL) - (1.0 - 0x1.0p-53);
}
// in (-1, 1), odd multiples of 2^-52: symmetric about 0 and never 0, so its
// sign is a fair coin.
inline double uniform_sym(std::uint64_t w) {
  return ((mantissa_double(w, 0x3ff0000000000000ULL) - 1.5) + 0x1.0p-53) * 2.0;
}

}  // namespace vanomir

#endif
