// Von Mises draws by the rejection method of Best and Fisher (1979), on the
// block streams of dist_rng_streams.h. Scalar code free of R types.
#ifndef VANOMIR_DIST_VM_DRAWS_H
#define VANOMIR_DIST_VM_DRAWS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dist_rng_streams.h"
#include "frame_index.h"
#include "num_constants.h"
#include "num_exp.h"
#include "simd_dispatch.h"

namespace vanomir {

// The sampler's constants for one concentration, scaled so that none
// overflows or underflows for any kappa in [0, DBL_MAX]. With r the
// envelope's parameter of Best and Fisher:
struct BestFisher {
  enum class Kind { Reject, Uniform, PointMass, Invalid };
  Kind kind;
  double R;               // kappa (r - 1), 1/2 for large kappa
  double rm1;             // r - 1 (large for small kappa, may underflow to 0)
  double sqrt_rm1;        // sqrt(R) / sqrt(kappa), sqrt(r - 1)
  double sqrt_rp1;        // sqrt(2 + (r - 1)), sqrt(r + 1)
};

// Constants for kappa: Uniform for 0 and for concentrations so small that
// the density is uniform in double precision, PointMass for +Inf, Invalid
// for NaN and negative values.
BestFisher best_fisher(double kappa);

// mu reduced into [-pi, pi]: unchanged there, else atan2(sin mu, cos mu).
// NaN for NaN and infinite mu.
double reduce_direction(double mu);

// mu + d reduced into [-pi, pi) for mu in [-pi, pi] and d in [-pi, pi]. The
// sum is formed first, so that a draw at mu = 0 keeps the deviate's bits.
inline double wrap_near(double mu, double d) {
  // All three forms first, then the choice: branch-free, so that loops over
  // it vectorise.
  const double x = mu + d;
  const double down = ((mu - kTwoPiHi) + d) - kTwoPiLo;
  const double up = ((mu + kTwoPiHi) + d) + kTwoPiLo;
  double w = x >= kPiHi ? down : x < -kPiHi ? up : x;
  // Rounding can leave the interval's ends, whose angle is -pi.
  w = (w < kPiHi) & (w >= -kPiHi) ? w : -kPiHi;
  return w;
}

// asin(x) for |x| <= 0.5 (and a little beyond), within 1 ulp: x + x R(x^2)
// with the rational R of Sun's fdlibm (public domain), branch-free so that
// loops over it vectorise. The C library's asin costs several times more.
inline double asin_small(double x) {
  // Below 2^-60 the correction is under half an ulp of x: t is held there,
  // which gives x exactly and keeps the products out of the slow subnormal
  // range.
  const double x2 = x * x;
  const double t = x2 > 0x1.0p-60 ? x2 : 0x1.0p-60;
  const double p =
      t * (1.66666666666666657415e-01 +
           t * (-3.25565818622400915405e-01 +
                t * (2.01212532134862925881e-01 +
                     t * (-4.00555345006794114027e-02 +
                          t * (7.91534994289814532176e-04 +
                               t * 3.47933107596021167570e-05)))));
  const double q =
      1.0 + t * (-2.40339491173441421878e+00 +
                 t * (2.02094576023350569471e+00 +
                      t * (-6.88283971605453293030e-01 +
                           t * 7.70381505559019352791e-02)));
  return x + x * (p / q);
}

// The angle theta in [0, pi] with sin(theta/2) = a and cos(theta/2) = b,
// both >= 0 and a^2 + b^2 = 1 up to rounding. Each range takes the form
// whose argument is known to full relative accuracy: 2 asin(a) for small
// angles, pi - 2 asin(b) near pi, and pi/2 - asin(cos theta) between, where
// cos theta = (b - a)(b + a) has no cancellation to fear.
inline double half_angle_theta(double a, double b) {
  const bool small = a <= 0.5, large = b <= 0.5;
  const double cos_theta = (b - a) * (b + a);
  const double arg = small ? a : large ? b : cos_theta;
  const double s = asin_small(arg);
  const double mid = 0.5 * kPiHi - (s - 0.5 * kPiLo);
  const double twice = 2.0 * s, near_pi = kPiHi - (twice - kPiLo);
  return small ? twice : large ? near_pi : mid;
}

// One candidate of the rejection step, for constants of kind Reject, from
// three results of a stream.
//
// cos(pi u) for uniform u is drawn as z = cos(2 phi) for the angle phi of a
// point (x, y) uniform in the unit disc, s = x^2 + y^2: 1 - z = 2 y^2 / s and
// 1 + z = 2 x^2 / s come without cancellation and without a trigonometric
// call, and the sign of x, which z does not depend on, is the deviate's sign.
// A point outside the disc rejects the candidate, so that every candidate
// takes three results. With f = (1 + r z) / (r + z) and D = (r - 1) s +
// 2 x^2 = s ((r - 1) + (1 + z)): F = kappa (1 - f) = 2 R y^2 / D, and the
// test reads on c = kappa (r - f) = R + F.
struct Candidate {
  double x, y, inv_D, c, u;
  bool inside;
};

// The same from the two constants it reads (R and r - 1) and the three
// uniforms of the words, for loops whose draws each have their own.
inline Candidate bf_candidate_xyu(double R, double rm1, double x, double y,
                                  double u) {
  Candidate c;
  c.x = x;
  c.y = y;
  c.u = u;
  const double s = c.x * c.x + c.y * c.y;
  c.inv_D = 1.0 / (rm1 * s + 2.0 * (c.x * c.x));
  c.c = R + 2.0 * R * (c.y * c.y) * c.inv_D;
  c.inside = s < 1.0;
  return c;
}

inline Candidate bf_candidate(const BestFisher &k, std::uint64_t w0,
                              std::uint64_t w1, std::uint64_t w2) {
  return bf_candidate_xyu(k.R, k.rm1, uniform_sym(w0), uniform_sym(w1),
                          uniform_oo(w2));
}

// c e^(1 - c) for c >= 0 within a relative 2e-7, and 0 (below 1e-300)
// for c > 700: Best and Fisher's test log(c/u) + 1 - c >= 0 is u <= that.
// 2^k from the exponent bits and a Taylor polynomial on |f| <= ln(2)/2,
// branch-free so that loops over it vectorise; only IEEE arithmetic, so any
// instruction set gives the same bits.
inline double bf_bound(double c) {
  const double d = 1.0 - c;
  const double x = d > -700.0 ? d : -700.0;
  const ExpReduced red = exp_reduce(x);
  const double f = red.r;
  const double p =
      1.0 + f * (1.0 + f * (1.0 / 2 + f * (1.0 / 6 + f * (1.0 / 24 +
      f * (1.0 / 120 + f * (1.0 / 720))))));
  const double g = c * (p * exp_pow2(red.t));  // -1010 <= n <= 1
  return c <= 700.0 ? g : 0.0;
}

// The test in three outcomes, without the logarithm: 3 accept and 0 reject
// where u is clear of the bound by more than its error (a relative 1e-6), 2
// undecided (about one candidate in 10^6), for bf_exact to settle. So the
// decisions are those of the exact test.
inline int bf_squeeze(double c, double u) {
  const double g = bf_bound(c);
  const double lo = g * (1.0 - 1e-6), hi = g * (1.0 + 1e-6);
  return 2 + int(u < lo) - 2 * int(u > hi);
}
inline bool bf_exact(double c, double u) {
  return std::log(c / u) + 1.0 - c >= 0.0;
}
inline bool bf_accept(const Candidate &k) {
  if (!k.inside) return false;
  const int q = bf_squeeze(k.c, k.u);
  return q == 3 || (q == 2 && bf_exact(k.c, k.u));
}

// The deviate of an accepted candidate: acos(f) with the sign of x, from
// sin(theta/2) = sqrt((1 - f)/2) = |y| sqrt(R / (kappa D)) and cos(theta/2)
// = sqrt((1 + f)/2) = |x| sqrt((2 + (r - 1)) / D), so that draws keep their
// relative accuracy near 0 (concentrated samples) and near pi.
// root_inv_D = sqrt(1 / D), sqrt_rm1 = sqrt(R) / sqrt(kappa), sqrt_rp1 =
// sqrt(2 + (r - 1)).
inline double bf_angle(double x, double y, double root_inv_D, double sqrt_rm1,
                       double sqrt_rp1) {
  const double a = std::fabs(y) * root_inv_D * sqrt_rm1;
  const double b = std::fabs(x) * root_inv_D * sqrt_rp1;
  return std::copysign(half_angle_theta(a, b), x);
}

// A block's candidates one at a time, in the order the batches of
// dist_vm_draw_batch.h take them: kLanes candidates per three steps of the lanes,
// candidate l of a group from lane l's three results.
class CandidateStream {
 public:
  CandidateStream(std::uint64_t seed, std::uint64_t block) : g_(seed, block) {}
  // The results of the next n candidates (n a multiple of kLanes, at a
  // group's start): what n calls of next() would give.
  // Bytes: as LaneStreams::fill3.
  template <int Bytes>
  VANOMIR_INLINE void take(std::uint64_t *w0, std::uint64_t *w1, std::uint64_t *w2, int n) {
    g_.template fill3<Bytes>(w0, w1, w2, n);
  }
  // The three results of the next candidate.
  void next(std::uint64_t &w0, std::uint64_t &w1, std::uint64_t &w2) {
    if (pos_ == kLanes) {
      g_.fill3(w_[0], w_[1], w_[2], kLanes);
      pos_ = 0;
    }
    w0 = w_[0][pos_];
    w1 = w_[1][pos_];
    w2 = w_[2][pos_];
    ++pos_;
  }

 private:
  LaneStreams g_;
  std::uint64_t w_[3][kLanes];
  int pos_ = kLanes;
};

// One deviate from the von Mises distribution centred at 0, in [-pi, pi],
// candidate after candidate: the same draws as the batches.
inline double bf_deviate(const BestFisher &c, CandidateStream &g) {
  for (;;) {
    std::uint64_t w0, w1, w2;
    g.next(w0, w1, w2);
    const Candidate k = bf_candidate(c, w0, w1, w2);
    if (bf_accept(k))
      return bf_angle(k.x, k.y, std::sqrt(k.inv_D), c.sqrt_rm1, c.sqrt_rp1);
  }
}

// The draws of one block for one parameter pair of kind Reject, mu reduced:
// out[0, m) from the block's stream. The loops of one instruction set.
using RejectBlockFn = void (*)(const BestFisher &c, double mu, CandidateStream &g,
                               double *out, std::ptrdiff_t m);
RejectBlockFn reject_block_baseline();
#ifdef VANOMIR_SIMD_X86
RejectBlockFn reject_block_avx2();
#endif
// The widest set this CPU runs (simd_dispatch.h).
RejectBlockFn reject_block_kernel();

// Where the draws of a call find their parameters: mean direction
// mu[i % n_mu] and concentration kappa[i % n_kappa] for draw i, and, when
// not null, the sampler's constants of each element of kappa (table[j] =
// best_fisher(kappa[j])), formed once per call.
struct DrawParams {
  const double *mu;
  std::ptrdiff_t n_mu;
  const double *kappa;
  std::ptrdiff_t n_kappa;
  const BestFisher *table;
};

// The draws out[0, m) of the block that starts at draw b0, from its stream,
// with a parameter pair per draw. The loops of one instruction set.
using ParamBlockFn = void (*)(const DrawParams &p, std::ptrdiff_t b0,
                              CandidateStream &g, double *out, std::ptrdiff_t m);
ParamBlockFn param_block_baseline();
#ifdef VANOMIR_SIMD_X86
ParamBlockFn param_block_avx2();
#endif
ParamBlockFn param_block_kernel();

// Draws out[i] for i in [begin, end) of a call of n draws, with mean
// direction mu[i % n_mu] and concentration kappa[i % n_kappa] (both
// lengths >= 1). begin is a multiple of kBlockDraws and end is one or n, so
// that every block is drawn whole from its own stream. NaN parameters give
// mu + kappa (NA stays NA), negative concentrations and infinite directions
// NaN. kernel: the batch loops (by default reject_block_kernel()).
void vm_draw_blocks(std::ptrdiff_t begin, std::ptrdiff_t end,
                    const double *mu, std::ptrdiff_t n_mu,
                    const double *kappa, std::ptrdiff_t n_kappa,
                    std::uint64_t seed, double *out,
                    RejectBlockFn kernel = nullptr);

// The same for parameters given as a DrawParams, with the per-draw loops
// `kernel` (param_block_kernel() in vm_draw).
void vm_draw_blocks(std::ptrdiff_t begin, std::ptrdiff_t end,
                    const DrawParams &p, std::uint64_t seed, double *out,
                    ParamBlockFn kernel);

// All n draws, blocks split over `threads` (from team_threads()). With a
// poll (called by the master thread between chunks), the draws
// stop early when it returns true; the result is then true and `out`
// incomplete.
bool vm_draw(std::ptrdiff_t n, const double *mu, std::ptrdiff_t n_mu,
             const double *kappa, std::ptrdiff_t n_kappa, std::uint64_t seed,
             int threads, double *out, Poll poll = Poll{});

}  // namespace vanomir

#endif
