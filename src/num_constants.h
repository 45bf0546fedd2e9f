// The mathematical constants the numerics share, each once.
#ifndef VANOMIR_NUM_CONSTANTS_H
#define VANOMIR_NUM_CONSTANTS_H

namespace vanomir {

// pi and 2 pi as unevaluated sums of two doubles: the high part is the
// double nearest (below the exact value), the low part the rest rounded, for
// reductions that must not lose the 1e-16 the double misses.
constexpr double kPiHi = 3.141592653589793116;
constexpr double kPiLo = 1.2246467991473532e-16;
constexpr double kTwoPiHi = 6.283185307179586232;   // 2 kPiHi, exactly
constexpr double kTwoPiLo = 2.4492935982947064e-16; // 2 kPiLo, exactly

// log(2 pi) and log(sqrt(2 pi)), rounded to double.
constexpr double kLog2Pi = 1.8378770664093454836;
constexpr double kLogSqrt2Pi = 0.91893853320467274178;

}  // namespace vanomir

#endif
