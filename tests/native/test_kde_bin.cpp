// The linear binning of angles: each angle's weight split between its two
// grid points in proportion to its distance from them (wrapping at the last
// point), any angle reduced onto the circle, non-finite angles and invalid
// weights left out, and the same bits for every team size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kern_kde_bin.h"

using namespace vanomir;

namespace {

std::vector<double> bin(const std::vector<double> &y, const std::vector<double> *w, Index m,
                        int threads, Index *skipped = nullptr) {
  std::vector<std::int64_t> work(static_cast<std::size_t>(threads * m));
  std::vector<double> out(static_cast<std::size_t>(m));
  Index sk = 0;
  EXPECT_FALSE(kde_linear_bin(y.data(), w ? w->data() : nullptr,
                              static_cast<Index>(y.size()), m, threads, work.data(),
                              out.data(), &sk, Poll{}));
  if (skipped) *skipped = sk;
  return out;
}

}  // namespace

TEST(KdeBin, SplitsEachAngleBetweenItsTwoGridPoints) {
  const double h = 2.0 * M_PI / 8.0;
  struct Case {
    double y, w;
    int left;
    double share_left;
  };
  // Positions in grid steps: 2.25, 7.5 (wraps onto point 0), -0.75 (= 7.25),
  // 3 exactly, and 2.25 a turn and a half away.
  const Case cases[] = {{2.25 * h, 1.0, 2, 0.75},
                        {7.5 * h, 2.0, 7, 0.5},
                        {-0.75 * h, 4.0, 7, 0.75},
                        {3.0 * h, 1.0, 3, 1.0},
                        {2.25 * h + 3.0 * M_PI * 2.0, 1.0, 2, 0.75}};
  for (const Case &c : cases) {
    std::vector<double> y{c.y}, w{c.w};
    const std::vector<double> out = bin(y, &w, 8, 1);
    const int right = (c.left + 1) % 8;
    EXPECT_NEAR(out[c.left], c.w * c.share_left, 1e-12) << c.y;
    EXPECT_NEAR(out[right], c.w * (1.0 - c.share_left), 1e-12) << c.y;
    double total = 0;
    for (double v : out) total += v;
    EXPECT_NEAR(total, c.w, 1e-15 * c.w) << c.y;
  }
}

TEST(KdeBin, LeavesOutNonFiniteAnglesAndInvalidWeights) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> y{0.1, nan, inf, 1.0, 2.0, 3.0};
  std::vector<double> w{1.0, 1.0, 1.0, -1.0, nan, 2.0};
  Index skipped = 0;
  const std::vector<double> out = bin(y, &w, 64, 1, &skipped);
  EXPECT_EQ(skipped, 4);
  double total = 0;
  for (double v : out) total += v;
  EXPECT_NEAR(total, 3.0, 1e-15);
}

TEST(KdeBin, SameBitsForEveryTeamSize) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-10.0, 10.0), e(0.0, 3.0);
  std::vector<double> y(200000), w(200000);
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] = u(rng);
    w[i] = e(rng);
  }
  const std::vector<double> one = bin(y, nullptr, 4096, 1);
  const std::vector<double> onew = bin(y, &w, 4096, 1);
  for (int t : {2, 3, 4}) {
    EXPECT_EQ(bin(y, nullptr, 4096, t), one) << t;
    EXPECT_EQ(bin(y, &w, 4096, t), onew) << t;
  }
  double total = 0;
  for (double v : one) total += v;
  EXPECT_NEAR(total, 200000.0, 1e-9);
}
