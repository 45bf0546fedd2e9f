// The von Mises sampler's scalar pieces: its constants against the same
// quantities in long double, the angle from the half-angle sine and cosine,
// the wrapping, the logarithm-free test, the block streams' independence of
// the split, and the generator lanes and batch loops against their plain
// counterparts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <xoshiro.h>

#include "dist_rng_streams.h"
#include "dist_vm_draws.h"

using namespace vanomir;

namespace {

using vanomir::BestFisher;

// r - 1 and kappa (r - 1) in long double, whose range holds 4 kappa^2 for
// every double kappa; the differences are formed without cancellation
// (s - 2 kappa = 1 / (s + 2 kappa)), not by the scaling the library uses.
void reference_constants(double kappa, long double *rm1, long double *R) {
  const long double k = kappa;
  const long double s = sqrtl(1.0L + 4.0L * k * k);
  const long double tau = 1.0L + s;
  const long double root = sqrtl(2.0L * tau);
  const long double rho = 2.0L * k / (tau + root);
  const long double omr = (1.0L + 1.0L / (s + 2.0L * k) + root) / (tau + root);
  *rm1 = omr * omr / (2.0L * rho);
  *R = k * *rm1;
}

TEST(BestFisher, ConstantsMatchLongDoubleOverTheWholeRange) {
  std::vector<double> ks = {1e-300, 1e-100, 1e-9, 0.1, 0.5, 1.0, 1.0000001, 2.0,
                            1e3, 1e8, 1e16, 1e100, 1e200, 1e300, DBL_MAX};
  for (double k : ks) {
    SCOPED_TRACE(k);
    const BestFisher c = vanomir::best_fisher(k);
    ASSERT_EQ(c.kind, BestFisher::Kind::Reject);
    long double rm1, R;
    reference_constants(k, &rm1, &R);
    EXPECT_NEAR(double(c.R / R), 1.0, 1e-14);
    EXPECT_TRUE(std::isfinite(c.R) && std::isfinite(c.sqrt_rm1) && c.sqrt_rm1 > 0);
    EXPECT_NEAR(double(c.sqrt_rm1 / sqrtl(rm1)), 1.0, 1e-14);
    EXPECT_NEAR(double(c.sqrt_rp1 / sqrtl(2.0L + rm1)), 1.0, 1e-14);
  }
  // kappa (r - 1) tends to 1/2.
  EXPECT_NEAR(vanomir::best_fisher(DBL_MAX).R, 0.5, 1e-15);
}

TEST(BestFisher, SpecialConcentrations) {
  EXPECT_EQ(vanomir::best_fisher(0.0).kind, BestFisher::Kind::Uniform);
  EXPECT_EQ(vanomir::best_fisher(4.9e-324).kind, BestFisher::Kind::Uniform);
  EXPECT_EQ(vanomir::best_fisher(INFINITY).kind, BestFisher::Kind::PointMass);
  EXPECT_EQ(vanomir::best_fisher(-1.0).kind, BestFisher::Kind::Invalid);
  EXPECT_EQ(vanomir::best_fisher(NAN).kind, BestFisher::Kind::Invalid);
}

TEST(BestFisher, AsinSmallWithinOneUlp) {
  for (double x = 0; x <= 0.5; x += 1.0 / 65536 + 1e-12) {
    const double ref = std::asin(x);
    EXPECT_LE(std::fabs(vanomir::asin_small(x) - ref),
              std::nextafter(ref, 1.0) - ref) << x;
  }
  EXPECT_EQ(vanomir::asin_small(1e-170), 1e-170);
  EXPECT_EQ(vanomir::asin_small(0.0), 0.0);
}

TEST(BestFisher, HalfAngleKeepsRelativeAccuracy) {
  // theta from 1e-160 to pi: sin and cos of theta/2 rounded to doubles, the
  // angle back within a few ulp (of theta, or of pi near pi).
  const long double pi = 3.14159265358979323846264338327950288L;
  for (long double t = 1e-160L; t < pi; t *= 1.01L) {
    const double a = double(sinl(t / 2)), b = double(cosl(t / 2));
    const double got = vanomir::half_angle_theta(a, b);
    const long double scale = t < 2.0L ? t : 2.0L;
    EXPECT_LE(fabsl(got - t), 4 * DBL_EPSILON * scale) << double(t);
  }
  for (long double e = 1e-12L; e > 1e-300L; e *= 1e-3L) {
    const long double t = pi - e;
    const double got = vanomir::half_angle_theta(double(sinl(t / 2)), double(cosl(t / 2)));
    EXPECT_LE(fabsl(got - t), 4 * DBL_EPSILON * 2) << double(e);
    EXPECT_LE(got, M_PI);
  }
}

TEST(BestFisher, WrapKeepsTheDeviateAndStaysInRange) {
  EXPECT_EQ(vanomir::wrap_near(0.0, 3e-200), 3e-200);
  EXPECT_EQ(vanomir::wrap_near(0.0, -3e-200), -3e-200);
  const double pi = M_PI;
  const double cases[][2] = {{pi, pi},   {pi, 0.0},  {-pi, -pi}, {pi, -1e-300},
                             {-pi, 1e-300}, {3.0, 0.5}, {-3.0, -0.5}, {pi, 1e-16}};
  for (const auto &c : cases) {
    const double w = vanomir::wrap_near(c[0], c[1]);
    EXPECT_GE(w, -pi);
    EXPECT_LT(w, pi);
    // The same angle, up to the rounding of values near pi.
    EXPECT_NEAR(std::remainder(w - (c[0] + c[1]), 2 * pi), 0.0, 1e-15);
  }
  EXPECT_EQ(vanomir::wrap_near(pi, 0.0), -pi);
}

TEST(BlockStreams, DrawsDoNotDependOnTheSplit) {
  const std::ptrdiff_t n = 3 * vanomir::kBlockDraws + 123;
  const double mu[] = {1.0, 1.0}, kappa[] = {2.5, 2.5};
  const std::uint64_t seed = vanomir::stream_seed(0x12345678u, 0x9abcdef0u);
  std::vector<double> whole(n), split(n), each(n), threaded(n);
  vanomir::vm_draw(n, mu, 1, kappa, 1, seed, 1, whole.data());
  // Block by block, in reverse order.
  for (std::ptrdiff_t b = 3; b >= 0; --b) {
    const std::ptrdiff_t begin = b * vanomir::kBlockDraws;
    const std::ptrdiff_t end = std::min(n, begin + vanomir::kBlockDraws);
    vanomir::vm_draw_blocks(begin, end, mu, 1, kappa, 1, seed, split.data());
  }
  // The per-element path (parameter vectors), and four threads.
  vanomir::vm_draw(n, mu, 2, kappa, 2, seed, 1, each.data());
  vanomir::vm_draw(n, mu, 1, kappa, 1, seed, 4, threaded.data());
  EXPECT_EQ(0, std::memcmp(whole.data(), split.data(), n * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(whole.data(), each.data(), n * sizeof(double)));
  EXPECT_EQ(0, std::memcmp(whole.data(), threaded.data(), n * sizeof(double)));
  // Another seed, other draws; all in range.
  std::vector<double> other(n);
  vanomir::vm_draw(n, mu, 1, kappa, 1, seed + 1, 1, other.data());
  EXPECT_NE(0, std::memcmp(whole.data(), other.data(), n * sizeof(double)));
  for (double x : whole) {
    EXPECT_GE(x, -M_PI);
    EXPECT_LT(x, M_PI);
  }
}

TEST(BlockStreams, UniformsAreSymmetricAndOpen) {
  EXPECT_EQ(vanomir::uniform_sym(0), -vanomir::uniform_sym(~std::uint64_t(0)));
  EXPECT_GT(vanomir::uniform_sym(0), -1.0);
  EXPECT_GT(vanomir::uniform_oo(0), 0.0);
  EXPECT_LT(vanomir::uniform_oo(~std::uint64_t(0)), 1.0);
  EXPECT_EQ(vanomir::uniform_co(0), 0.0);
  EXPECT_LT(vanomir::uniform_co(~std::uint64_t(0)), 1.0);
  EXPECT_NE(vanomir::uniform_sym(std::uint64_t(1) << 63), 0.0);
}

TEST(VmDraw, ParametersPerElement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double mu[] = {0.0, nan, INFINITY, 1.0, 2.0, 5.0};
  const double kappa[] = {1.0, 1.0, 1.0, -1.0, INFINITY, 0.0};
  double out[6];
  vanomir::vm_draw(6, mu, 6, kappa, 6, 42, 1, out);
  EXPECT_TRUE(std::isfinite(out[0]));
  EXPECT_TRUE(std::isnan(out[1]) && std::isnan(out[2]) && std::isnan(out[3]));
  EXPECT_EQ(out[4], 2.0);
  EXPECT_TRUE(out[5] >= -M_PI && out[5] < M_PI);
  // A concentrated draw at mu = 0 keeps its digits: of order 1/sqrt(kappa).
  const double zero = 0.0, big = 1e300;
  double tiny[64];
  vanomir::vm_draw(64, &zero, 1, &big, 1, 7, 1, tiny);
  for (double t : tiny) {
    EXPECT_GT(std::fabs(t), 1e-156);
    EXPECT_LT(std::fabs(t), 1e-148);
  }
}

// One parameter pair takes its own loop: an infinite mu or an invalid kappa
// gives NaN there as per element, never a draw wrapped to -pi.
TEST(VmDraw, OnePairOfInvalidParametersGivesNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pairs[][2] = {{INFINITY, 1.0},  {-INFINITY, 1.0}, {INFINITY, 0.0},
                             {INFINITY, INFINITY}, {-INFINITY, 1e300},
                             {0.5, -1.0},      {0.5, -INFINITY}, {nan, 1.0},
                             {0.5, nan}};
  for (const auto &p : pairs) {
    std::vector<double> out(5000, 0.0);
    vanomir::vm_draw(5000, &p[0], 1, &p[1], 1, 42, 1, out.data());
    for (double v : out) ASSERT_TRUE(std::isnan(v)) << p[0] << " " << p[1];
  }
}

// Each lane is the dqrng package's xoshiro256+ seeded as block_generator
// seeds block kLanes b + l, whatever vectors hold the state.
TEST(BlockStreams, LanesAreDqrngGenerators) {
  const std::uint64_t seed = 0x0123456789abcdefULL, block = 5;
  constexpr int n = 4 * vanomir::kLanes;  // 4 groups: 12 results per lane
  std::uint64_t w[3][3][n];
  vanomir::LaneStreams g1(seed, block), g16(seed, block), g32(seed, block);
  g1.fill3<1>(w[0][0], w[0][1], w[0][2], n);
  g16.fill3<16>(w[1][0], w[1][1], w[1][2], n);
  g32.fill3<32>(w[2][0], w[2][1], w[2][2], n);
  for (int l = 0; l < vanomir::kLanes; ++l) {
    dqrng::xoshiro256plus ref = vanomir::block_generator(seed, block * vanomir::kLanes + l);
    for (int i = 0; i < 3 * n / vanomir::kLanes; ++i) {
      const std::uint64_t want = ref();
      for (int v = 0; v < 3; ++v)
        ASSERT_EQ(w[v][i % 3][(i / 3) * vanomir::kLanes + l], want) << "lane " << l << ", result " << i;
    }
  }
  // A stream goes on where the last call stopped.
  std::uint64_t more[3][vanomir::kLanes];
  g32.fill3<32>(more[0], more[1], more[2], vanomir::kLanes);
  dqrng::xoshiro256plus ref = vanomir::block_generator(seed, block * vanomir::kLanes);
  for (int i = 0; i < 3 * n / vanomir::kLanes; ++i) ref();
  EXPECT_EQ(more[0][0], ref());
}

// The bound against c e^(1 - c) in long double, and the three-way test
// against the logarithm on both sides of the boundary: a decision the
// squeeze takes is the exact test's.
TEST(BestFisher, LogarithmFreeTestDecidesAsTheExactTest) {
  for (double c = 1e-3; c <= 700.0; c *= 1.01) {
    const long double ref = (long double)c * expl(1.0L - c);
    EXPECT_LE(fabsl(vanomir::bf_bound(c) - ref), 2e-7L * ref) << c;
  }
  EXPECT_EQ(vanomir::bf_bound(700.5), 0.0);
  EXPECT_EQ(vanomir::bf_bound(DBL_MAX), 0.0);
  EXPECT_EQ(vanomir::bf_bound(1.0), 1.0);
  int undecided = 0, decided = 0;
  const double rel[] = {-1e-2, -1e-4, -2e-6, -5e-7, -1e-9, 0.0, 1e-9, 5e-7, 2e-6, 1e-4, 1e-2};
  for (double c = 0.5; c <= 40.0; c *= 1.003) {
    const double g = double((long double)c * expl(1.0L - c));
    for (double e : rel) {
      const double u = g * (1.0 + e);
      if (!(u > 0.0 && u < 1.0)) continue;
      const int q = vanomir::bf_squeeze(c, u);
      ASSERT_TRUE(q == 0 || q == 2 || q == 3);
      if (q == 2) {
        ++undecided;
      } else {
        ++decided;
        EXPECT_EQ(q == 3, vanomir::bf_exact(c, u)) << c << " " << u;
      }
    }
  }
  EXPECT_GT(decided, 0);
  EXPECT_GT(undecided, 0);  // the band around the boundary goes to the logarithm
}

// The batch loops of every instruction set this CPU runs give the draws of
// the scalar path (parameter vectors), bit for bit, over the range of kappa.
TEST(VmDraw, InstructionSetsGiveTheSameDraws) {
  std::vector<vanomir::RejectBlockFn> sets = {vanomir::reject_block_baseline()};
#ifdef VANOMIR_SIMD_X86
  if (vanomir::cpu_features().avx2) sets.push_back(vanomir::reject_block_avx2());
#endif
  const std::ptrdiff_t n = 2 * vanomir::kBlockDraws + 11;
  const std::uint64_t seed = 99;
  for (double k : {1e-6, 0.3, 2.0, 40.0, 1e6, 1e300}) {
    const double mu[] = {-2.0, -2.0}, kappa[] = {k, k};
    std::vector<double> ref(n), got(n);
    for (std::ptrdiff_t b0 = 0; b0 < n; b0 += vanomir::kBlockDraws)
      vanomir::vm_draw_blocks(b0, std::min(n, b0 + vanomir::kBlockDraws), mu, 2,
                              kappa, 2, seed, ref.data());
    for (auto fn : sets) {
      for (std::ptrdiff_t b0 = 0; b0 < n; b0 += vanomir::kBlockDraws)
        vanomir::vm_draw_blocks(b0, std::min(n, b0 + vanomir::kBlockDraws), mu, 1,
                                kappa, 1, seed, got.data(), fn);
      EXPECT_EQ(0, std::memcmp(ref.data(), got.data(), n * sizeof(double))) << k;
    }
  }
}

// With a concentration per draw, the batch loops of every instruction set
// give the draws of Best and Fisher's method taken one candidate at a time
// from each block's stream, bit for bit, across the kinds of concentration.
TEST(VmDraw, ParameterVectorsDrawCandidateByCandidate) {
  std::vector<vanomir::ParamBlockFn> sets = {vanomir::param_block_baseline()};
#ifdef VANOMIR_SIMD_X86
  if (vanomir::cpu_features().avx2) sets.push_back(vanomir::param_block_avx2());
#endif
  const std::ptrdiff_t n = 2 * vanomir::kBlockDraws + 37;
  const std::uint64_t seed = 123;
  std::vector<double> mu(997), kappa(1009);
  for (std::size_t i = 0; i < mu.size(); ++i) mu[i] = std::sin(3.0 * double(i)) * 3.0;
  for (std::size_t i = 0; i < kappa.size(); ++i)
    kappa[i] = std::pow(10.0, 6.0 * std::fabs(std::sin(7.0 * double(i))) - 3.0);
  kappa[5] = 0.0;
  kappa[6] = kappa[7] = kappa[8] = 0.0;
  kappa[20] = INFINITY;
  kappa[21] = -1.0;
  kappa[40] = 1e-300;
  std::vector<double> ref(n), got(n);
  for (std::ptrdiff_t b0 = 0; b0 < n; b0 += vanomir::kBlockDraws) {
    vanomir::CandidateStream g(seed, std::uint64_t(b0 / vanomir::kBlockDraws));
    for (std::ptrdiff_t i = b0; i < std::min(n, b0 + vanomir::kBlockDraws); ++i) {
      const double m = vanomir::reduce_direction(mu[i % mu.size()]);
      const vanomir::BestFisher c = vanomir::best_fisher(kappa[i % kappa.size()]);
      using K = vanomir::BestFisher::Kind;
      if (c.kind == K::Reject) {
        ref[i] = vanomir::wrap_near(m, vanomir::bf_deviate(c, g));
      } else if (c.kind == K::Uniform) {
        std::uint64_t w0, w1, w2;
        g.next(w0, w1, w2);
        ref[i] = vanomir::wrap_near(0.0, (2.0 * vanomir::uniform_co(w0) - 1.0) * M_PI);
      } else if (c.kind == K::PointMass) {
        ref[i] = vanomir::wrap_near(m, 0.0);
      } else {
        ref[i] = std::numeric_limits<double>::quiet_NaN();
      }
    }
  }
  const vanomir::DrawParams p{mu.data(), std::ptrdiff_t(mu.size()), kappa.data(),
                              std::ptrdiff_t(kappa.size()), nullptr};
  for (auto fn : sets) {
    vanomir::vm_draw_blocks(0, n, p, seed, got.data(), fn);
    EXPECT_EQ(0, std::memcmp(ref.data(), got.data(), n * sizeof(double)));
  }
}

}  // namespace
