// The exact tails of the Rayleigh and V statistics: the complex Bessel
// functions they are built on, against mpmath, and the closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "num_uniform_resultant.h"
#include "uniform_resultant_ref.h"

using namespace vanomir;

namespace {

constexpr double kPi = 3.14159265358979323846;

template <std::size_t N>
void expect_table(const BesselRef (&table)[N], std::complex<double> (*f)(std::complex<double>),
                  const char *name) {
  for (const BesselRef &r : table) {
    const std::complex<double> got = f({r.re, r.im});
    const std::complex<double> want(r.value_re, r.value_im);
    EXPECT_LT(std::abs(got - want), 5e-14 * std::abs(want))
        << name << " at " << r.re << " + " << r.im << "i: " << got;
  }
}

}  // namespace

TEST(UniformResultant, ComplexBesselFunctionsOnEveryBranch) {
  // Rows on both sides of |z| = 30 (trapezoid / Hankel), of |z| = 1 (K1's
  // series), left of the imaginary axis (K1's reflection) and below the real
  // axis.
  expect_table(kScaledI0Ref, scaled_bessel_i0, "exp(-z) I0");
  expect_table(kScaledI1Ref, scaled_bessel_i1, "exp(-z) I1");
  expect_table(kScaledK1Ref, scaled_bessel_k1, "exp(z) K1");
}

TEST(UniformResultant, ClosedFormsForOneAndTwoAngles) {
  // One angle: V = cos(theta), P(V >= c) = acos(c) / pi; R = 1.
  for (double c : {-0.95, -0.3, 0.2, 0.7, 0.999999}) {
    EXPECT_NEAR(uniform_projection_upper(1, c), std::acos(c) / kPi, 1e-15 * std::acos(c)) << c;
    EXPECT_EQ(uniform_resultant_upper(1, std::fabs(c)), 1.0);
  }
  // Rounding can put a single angle's Rbar just above 1: still p = 1.
  EXPECT_EQ(uniform_resultant_upper(1, 1 + 0x1p-52), 1.0);
  // Two angles: R = 2 |cos(d / 2)|, P(Rbar >= x) = (2 / pi) acos(x).
  for (double x : {0.01, 0.3, 0.8, 0.99}) {
    EXPECT_NEAR(uniform_resultant_upper(2, x), 2 * std::acos(x) / kPi, 1e-15) << x;
  }
}

TEST(UniformResultant, EndsOfTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (long n : {2L, 3L, 8L, 500L}) {
    EXPECT_EQ(uniform_resultant_upper(n, 1.0), 0.0) << n;
    EXPECT_EQ(uniform_resultant_upper(n, 0.0), 1.0) << n;
    EXPECT_EQ(uniform_projection_upper(n, 1.0), 0.0) << n;
    EXPECT_EQ(uniform_projection_upper(n, -1.0), 1.0) << n;
    EXPECT_EQ(uniform_projection_upper(n, 0.0), 0.5) << n;
    EXPECT_TRUE(std::isnan(uniform_resultant_upper(n, nan)));
    EXPECT_TRUE(std::isnan(uniform_projection_upper(n, nan)));
  }
}

TEST(UniformResultant, TailsAreMonotoneProbabilitiesAtEveryN) {
  // An error in the contour's tail shows as a p-value outside [0, 1] or as a
  // wiggle; step through each statistic's range, far tail included.
  for (long n : {2L, 3L, 4L, 5L, 7L, 12L, 30L, 90L, 400L}) {
    double last_r = 1, last_v = 1;
    for (int i = 1; i < 400; ++i) {
      const double x = 1 - std::pow(0.97, i);  // crowding towards 1
      const double pr = uniform_resultant_upper(n, x);
      const double pv = uniform_projection_upper(n, x);
      ASSERT_TRUE(pr >= 0 && pr <= 1 && pv >= 0 && pv <= 1) << n << " " << x;
      EXPECT_LE(pr, last_r * (1 + 1e-12)) << n << " " << x;
      EXPECT_LE(pv, last_v * (1 + 1e-12)) << n << " " << x;
      last_r = pr;
      last_v = pv;
    }
  }
}
