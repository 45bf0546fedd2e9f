// Reproducible random streams for the threaded samplers.
//
// The generator is xoshiro256+ from the dqrng package's headers (Blackman and
// Vigna's generator, as published; its upper 53 bits make the doubles, the
// use its authors recommend). Reasons: it is fast (one draw is a few
// additions, shifts and rotations), its 2^256 - 1 period leaves no chance of
// two streams overlapping, and it is kept by a CRAN package that Debian
// ships. A counter-based generator (threefry, from sitmo) would give
// independent streams by construction too, but costs several times more per
// draw.
//
// Seeding: the caller draws one 64-bit seed from R's generator on R's thread
// (two 32-bit words; see rng_seed_words() in R/rvm.R). The output is cut into
// blocks of kBlockDraws draws; block b draws from its own generator, whose
// 256-bit state is filled by SplitMix64 (the seeding the generator's authors
// recommend) started at mix64(seed + mix64(b)). mix64 is a bijection, so
// distinct blocks start SplitMix at distinct points, which lie far apart on
// its 2^64 cycle. Which thread runs a block does not matter, so the results
// are the same for every thread count.
#ifndef VANOMIR_RNG_STREAMS_H
#define VANOMIR_RNG_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xoshiro.h>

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
