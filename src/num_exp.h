// The pieces of exp(x) shared by the vectorisable exponentials (the draws'
// acceptance bound, the mixture's E-step): Cody and Waite's reduction
// x = n ln2 + r, |r| <= ln2 / 2, and 2^n from the bits. Plain arithmetic
// and bit operations, branch-free, so that loops over them vectorise and
// every instruction set gives the same bits. Each caller keeps its own
// polynomial for exp(r), to the accuracy it needs.
#ifndef VANOMIR_NUM_EXP_H
#define VANOMIR_NUM_EXP_H

#include <cstdint>
#include <cstring>

namespace vanomir {

constexpr double kLog2e = 1.4426950408889634;
// ln 2 in two parts: kLn2Hi has 32 significant bits, so n kLn2Hi is exact for
// every |n| < 2^21.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;

struct ExpReduced {
  double t;  // x log2(e) + 1.5 * 2^52: n in its low bits
  double n;  // x / ln 2 rounded to an integer
  double r;  // x - n ln 2
};

inline ExpReduced exp_reduce(double x) {
  constexpr double kShift = 0x1.8p52;  // rounds to an integer in the low bits
  const double t = x * kLog2e + kShift;
  const double n = t - kShift;
  return ExpReduced{t, n, (x - n * kLn2Hi) - n * kLn2Lo};
}

// 2^n for the reduction's t, -1022 <= n <= 1023. Unsigned, so the shift out
// of the top bits is defined.
inline double exp_pow2(double t) {
  std::uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  bits = (bits + 1023u) << 52;
  double pow2;
  std::memcpy(&pow2, &bits, sizeof pow2);
  return pow2;
}

}  // namespace vanomir

#endif
