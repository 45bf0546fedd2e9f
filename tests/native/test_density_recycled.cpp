// The per-element von Mises log-density against the closed form in long
// double, with I0 from the standard library's cyl_bessel_i, and its special
// values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kern_density_recycled.h"

using namespace vanomir;

namespace {

TEST(DensityRecycled, MatchesTheClosedForm) {
  for (long double k : {0.0L, 1e-8L, 0.3L, 2.0L, 40.0L, 700.0L}) {
    const long double i0 = std::cyl_bessel_il(0.0L, k);
    const double log_i0e = double(logl(i0) - k);
    for (double x = -7.0; x <= 7.0; x += 0.37) {
      for (double mu : {-3.0, 0.0, 1.5}) {
        const long double ref =
            k * (cosl((long double)x - mu) - 1.0L) - logl(2.0L * M_PIl * i0 * expl(-k));
        const double got = vanomir::vm_log_density_at(x, mu, double(k), log_i0e);
        EXPECT_NEAR(got, double(ref), 1e-13 * (1.0 + std::fabs(double(ref))))
            << x << " " << mu << " " << double(k);
      }
    }
  }
}

TEST(DensityRecycled, SpecialValuesAndRecycling) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(vanomir::vm_log_density_at(0.0, 0.0, -1.0, 0.0)));
  EXPECT_TRUE(std::isnan(vanomir::vm_log_density_at(0.0, INFINITY, 1.0, 0.0)));
  EXPECT_TRUE(std::isnan(vanomir::vm_log_density_at(nan, 0.0, 1.0, 0.0)));
  EXPECT_EQ(vanomir::vm_log_density_at(0.5, 0.5, INFINITY, 0.0), INFINITY);
  EXPECT_EQ(vanomir::vm_log_density_at(0.6, 0.5, INFINITY, 0.0), -INFINITY);
  // x of length 2, mu of length 3, kappa of length 1: recycled to 6 (here
  // the caller's n), on one thread and on three.
  const double x[] = {0.1, 0.2}, mu[] = {0.0, 1.0, 2.0}, kappa[] = {2.0};
  const double lb[] = {std::log(std::cyl_bessel_i(0.0, 2.0)) - 2.0};
  double one[6], three[6];
  vanomir::vm_density_recycled(6, x, 2, mu, 3, kappa, lb, 1, true, 1, one);
  vanomir::vm_density_recycled(6, x, 2, mu, 3, kappa, lb, 1, true, 3, three);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(one[i], three[i]);
    EXPECT_DOUBLE_EQ(one[i], vanomir::vm_log_density_at(x[i % 2], mu[i % 3], 2.0, lb[0]));
  }
}

}  // namespace
