// The median and range sweep against a direct search over the angles, on
// hand-made samples (ties, even counts, samples straddling 0, balanced ones)
// and random ones; and the second-moment resultant pass against direct sums,
// with the same bits for every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kern_circ_order.h"
#include "kern_resultant_moments.h"

using namespace vanomir;

namespace {

// Compares the order-based median, range and mean deviation, for single and for grouped weighted
// samples, with slow direct computations, and the second-moment sums with long double
// accumulations. order_of supplies the work buffers for a single-sample call, direct_median gives
// the reference, and arc measures the differences between medians, so an answer a full turn away
// still counts as equal. The grouped test takes order_of as its own reference, so it rests on the
// single-sample tests. The generators have fixed seeds, so a failing random case can be repeated.
const double kPi = 3.141592653589793;

// The extra entry keeps both buffers non-empty for an empty sample, which the grouped test would
// pass for a group whose weights are all zero.
CircOrder order_of(const std::vector<double> &y, bool median = true) {
  std::vector<std::uint64_t> keys(y.size() + 1), scratch(y.size() + 1);
  return circ_order(y.data(), static_cast<Index>(y.size()), keys.data(), scratch.data(), median,
                    Poll{});
}

double arc(double a, double b) {
  // remainder takes off the nearest whole number of turns, leaving a value in [-pi, pi]; its size
  // is the shorter way round. For 350 and 5 degrees, 345 becomes -15, so the distance is 15.
  const double d = std::fabs(std::remainder(a - b, 2 * kPi));
  return d;
}

// The direct O(n^2) median: the angles with the least summed distance
// (within 1e-9), their circular mean.
double direct_median(const std::vector<double> &y) {
  // Only sample angles are tried. The summed distance is piecewise linear round the circle and
  // bends upwards only at sample angles, so one of them always attains the minimum.
  std::vector<double> d(y.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    for (double v : y) d[i] += arc(y[i], v);
  const double best = *std::min_element(d.begin(), d.end());
  std::vector<double> w;
  for (std::size_t i = 0; i < y.size(); ++i) {
    // The inner fmod keeps the sign of y[i], so a turn is added before the second one brings the
    // result into [0, 2 pi): -1 becomes about 5.283.
    const double a = std::fmod(std::fmod(y[i], 2 * kPi) + 2 * kPi, 2 * kPi);
    // The slack admits ties that rounding has split, and none_of keeps a repeated angle from
    // counting twice in the mean. In {0, 0, 1, 2} the angles 0 and 1 both have the sum 3; the mean
    // of {0, 1} is 0.5, whereas {0, 0, 1} would give about 0.32.
    if (d[i] <= best + 1e-9 &&
        std::none_of(w.begin(), w.end(), [&](double u) { return arc(u, a) < 1e-15; }))
      w.push_back(a);
  }
  double c = 0, s = 0;
  for (double a : w) {
    c += std::cos(a);
    s += std::sin(a);
  }
  return std::atan2(s, c);
}

}  // namespace

// The range is the full turn less the widest gap between neighbours. For 350, 5 and 10 degrees the
// gap from 10 to 350 is 340, leaving 20. For -3 and 3 the gap through 0 is 6, so the sample spans
// 2 pi - 6 and its median lies at pi.
TEST(CircOrder, HandMadeSamples) {
  const double deg = kPi / 180;
  struct Case {
    std::vector<double> y;
    double median, range;
  } cases[] = {
      {{350 * deg, 5 * deg, 10 * deg}, 5 * deg, 20 * deg},
      {{350 * deg, 5 * deg, 10 * deg, 20 * deg}, 7.5 * deg, 30 * deg},
      {{1.0}, 1.0, 0.0},
      {{2.0, 2.0, 2.0}, 2.0, 0.0},
      {{0.0, 0.0, 1.0, 1.0}, 0.5, 1.0},
      {{-3.0, 3.0}, kPi, 2 * kPi - 6.0},
  };
  for (const Case &c : cases) {
    const CircOrder r = order_of(c.y);
    EXPECT_LT(arc(r.median, c.median), 1e-13);
    EXPECT_NEAR(r.range, c.range, 1e-13);
    EXPECT_EQ(r.kept, static_cast<Index>(c.y.size()));
  }
}

// Opposite or evenly spaced angles all have the same summed distance and their unit vectors
// cancel, so the mean of the minimisers has no direction. The number of minimisers is still
// reported.
TEST(CircOrder, BalancedSamplesHaveNoMedian) {
  EXPECT_TRUE(std::isnan(order_of({0.0, kPi}).median));
  EXPECT_TRUE(std::isnan(order_of({0.0, 2 * kPi / 3, 4 * kPi / 3}).median));
  EXPECT_EQ(order_of({0.0, kPi}).minimisers, 2);
}

// NaN values are counted and left out, so the median here is that of 1, 2 and 3. An infinite value
// raises a flag instead, and a sample with nothing left has a NaN median.
TEST(CircOrder, MissingAndInfinite) {
  const CircOrder r = order_of({NAN, 1.0, NAN, 2.0, 3.0});
  EXPECT_EQ(r.missing, 2);
  EXPECT_EQ(r.kept, 3);
  EXPECT_NEAR(r.median, 2.0, 1e-15);
  EXPECT_TRUE(order_of({1.0, INFINITY}).infinite);
  EXPECT_TRUE(std::isnan(order_of({NAN}).median));
}

TEST(CircOrder, AgreesWithDirectSearch) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  std::normal_distribution<double> z(0.0, 0.4);
  for (int rep = 0; rep < 300; ++rep) {
    const int n = 1 + rep % 40;
    std::vector<double> y(static_cast<std::size_t>(n));
    for (double &v : y) {
      // Whole numbers give many ties, the normal draws cluster on both sides of 0, and the uniform
      // ones spread over about three turns. Sizes repeat every 40 and kinds every 3, so 300
      // repetitions pair every size with every kind.
      v = rep % 3 == 0 ? std::round(u(gen)) : rep % 3 == 1 ? z(gen) : u(gen);
    }
    const CircOrder r = order_of(y);
    const double d = direct_median(y);
    // For a balanced sample direct_median returns the direction of a resultant that is only
    // rounding error, so there is nothing to compare.
    if (std::isnan(r.median)) continue;
    EXPECT_LT(arc(r.median, d), 1e-12) << "rep " << rep;
    // The least mean distance is that of the direct search.
    double dm = HUGE_VAL;
    for (double p : y) {
      double s = 0;
      for (double v : y) s += arc(p, v);
      dm = std::min(dm, s);
    }
    EXPECT_NEAR(r.mean_deviation, dm / n, 1e-12);
  }
}

TEST(MomentSums, DirectSumsAndThreadInvariance) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  const Index n = 20000;
  std::vector<double> y(static_cast<std::size_t>(n)), w(y.size());
  std::vector<int> g(y.size());
  for (Index i = 0; i < n; ++i) {
    // 97 is not a multiple of 3, so the missing values fall in all three groups.
    y[i] = i % 97 == 0 ? NAN : u(gen);
    w[i] = 0.5 + (i % 5);
    g[i] = 1 + static_cast<int>(i % 3);
  }
  long double c2[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
  for (Index i = 0; i < n; ++i) {
    if (std::isnan(y[i])) continue;
    c2[g[i] - 1] += static_cast<long double>(w[i]) * std::cos(2 * y[i]);
    s2[g[i] - 1] += static_cast<long double>(w[i]) * std::sin(2 * y[i]);
  }
  std::vector<MomentSums> slots(static_cast<std::size_t>(moment_slots(n, 3)));
  std::vector<MomentSums> t1(3), t2(3);
  Index bad = 0;
  ASSERT_FALSE(vm_moment_sums(y.data(), w.data(), g.data(), n, 3, 1, slots.data(), t1.data(),
                              &bad, Poll{}));
  ASSERT_FALSE(vm_moment_sums(y.data(), w.data(), g.data(), n, 3, 2, slots.data(), t2.data(),
                              &bad, Poll{}));
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(t1[k].c2.value(), static_cast<double>(c2[k]), 1e-10);
    EXPECT_NEAR(t1[k].s2.value(), static_cast<double>(s2[k]), 1e-10);
    // Bytes are compared because == would accept 0.0 for -0.0.
    const double a = t1[k].c2.value(), b = t2[k].c2.value();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(t1[k].r.missing, t2[k].r.missing);
  }
  EXPECT_EQ(bad, 0);
}

TEST(CircOrder, GroupedAndWeightedAgreeWithSingleSamples) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-7.0, 7.0);
  std::uniform_int_distribution<int> k(0, 3);
  const int G = 4;
  std::vector<double> y(200), w(200);
  std::vector<int> g(200);
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] = std::round(u(gen) * 4) / 4;
    // Whole-number weights let a weighted sample be written out as repeated angles; a weight of 0
    // drops the angle. The rounding to quarters above adds ties between different observations.
    w[i] = k(gen);
    g[i] = 1 + static_cast<int>(i % G);
  }
  std::vector<AngleWeight> recs(y.size()), scratch(y.size());
  std::vector<Index> offsets(G + 1);
  std::vector<CircOrder> out(G);
  Index bad = 0;
  ASSERT_FALSE(circ_order_grouped(y.data(), w.data(), g.data(), static_cast<Index>(y.size()), G,
                                  recs.data(), scratch.data(), offsets.data(), true, out.data(),
                                  &bad, Poll{}));
  EXPECT_EQ(bad, 0);
  for (int j = 0; j < G; ++j) {
    // The group's sample with each angle repeated as often as its weight.
    std::vector<double> rep;
    for (std::size_t i = 0; i < y.size(); ++i)
      if (g[i] == j + 1)
        for (int r = 0; r < static_cast<int>(w[i]); ++r) rep.push_back(y[i]);
    const CircOrder single = order_of(rep);
    EXPECT_EQ(out[j].kept > 0, !rep.empty());
    // NaN stands for an empty group as well as a balanced one, and the grouped result must agree
    // in both cases.
    if (std::isnan(single.median)) {
      EXPECT_TRUE(std::isnan(out[j].median));
      continue;
    }
    EXPECT_LT(arc(out[j].median, single.median), 1e-12);
    EXPECT_NEAR(out[j].mean_deviation, single.mean_deviation, 1e-12);
    EXPECT_NEAR(out[j].range, single.range, 1e-13);
  }
}
