#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "num_bessel_ratio.h"
#include "reference.h"
#include "vanomir.h"

using namespace vanomir;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

long iterations(double x, double d, double tol) {
  long k = -1;
  cf_ratio_sum(x, d * 0.5, tol, &k);
  return k;
}

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

}  // namespace

TEST(ContinuedFraction, IterationCountsAtTheDefaultTolerance) {
  struct Case { double x, d; long n; };
  const Case cases[] = {{0.5, 2, 4}, {1, 2, 5},  {10, 2, 12}, {100, 2, 38},
                        {1000, 2, 122}, {1, 3, 4}, {5, 3, 8},  {2, 5, 5},
                        {2e-6, 2, 1}};
  for (const Case &c : cases) {
    EXPECT_EQ(iterations(c.x, c.d, 1e-6), c.n) << "x = " << c.x << ", d = " << c.d;
    long lit;
    literal_sum(c.x, c.d * 0.5L, 1e-6L, &lit);
    EXPECT_EQ(lit, c.n) << "literal recurrence, x = " << c.x;
  }
  // A tol of 1 or more stops before the first iteration.
  EXPECT_EQ(iterations(5, 2, 1.5), 0);
  EXPECT_EQ(iterations(5, 2, kNaN), 0);
}

TEST(ContinuedFraction, FollowsTheLiteralRecurrenceInItsRange) {
  // Same terms and stopping rule: the same iteration counts and, where the
  // literal form does not cancel yet, the same values to rounding.
  for (double tol : {1e-3, 1e-6, 1e-9, 1e-12}) {
    for (double d : {0.5, 1.0, 2.0, 2.5, 7.0, 40.0}) {
      for (double x = 1e-3; x < 2e3; x *= 1.7) {
        long lit, ours = -1;
        const double ref = static_cast<double>(literal_sum(x, d * 0.5L, tol, &lit));
        const double got = cf_ratio_sum(x, d * 0.5, tol, &ours);
        EXPECT_LE(std::labs(ours - lit), 1) << "x = " << x << ", d = " << d << ", tol = " << tol;
        EXPECT_LT(rel_diff(got, ref), 1e-12) << "x = " << x << ", d = " << d << ", tol = " << tol;
      }
    }
  }
}

TEST(Mycfg, ClosedFormsAndZero) {
  EXPECT_LT(rel_diff(_mycfG(1, 0.5, 0, 1e-6), std::tanh(1.0)), 1e-6);
  EXPECT_LT(rel_diff(_mycfG(1, 1.5, 0, 1e-6), 1 / std::tanh(1.0) - 1), 1e-6);
  for (double b : {0.25, 1.0, 3.0, 50.0}) {
    EXPECT_EQ(_mycfG(0, b, 0, 1e-6), 0);
    EXPECT_EQ(_mycfG(0, b, 0, 1e-12), 0);
  }
  // No threshold: at or below tol it is still the continued fraction.
  EXPECT_LT(rel_diff(_mycfG(1e-7, 1, 0, 1e-6), 1e-7 / 2), 1e-14);
  EXPECT_LT(rel_diff(_mycfG(1e-6, 1.5, 0, 1e-6), 1e-6 / 3), 1e-12);  // x/3 - x^3/45
  // The third argument is never read.
  EXPECT_EQ(_mycfG(3, 1, kNaN, 1e-6), _mycfG(3, 1, 12345, 1e-6));
}

TEST(Mycfg, EqualsAGcfAboveTheThreshold) {
  for (double tol : {1e-2, 1e-6, 1e-10, 1e-15, 0.0}) {
    for (double d : {0.5, 1.0, 2.0, 3.0, 10.0, 100.0, 1e5}) {
      for (double x = 2 * tol + 1e-9; x < 1e12; x *= 3.1) {
        EXPECT_TRUE(same(_mycfG(x, d / 2, 0, tol), _A_GCF(x, d, tol)))
            << "x = " << x << ", d = " << d << ", tol = " << tol;
      }
    }
  }
}

TEST(AGcf, WithinTwiceTolOfClosedFormsForOtherTolerances) {
  for (double tol : {1e-2, 1e-4, 1e-6, 1e-9, 1e-12, 1e-15}) {
    for (int d : {1, 3, 5}) {
      for (double x = 0.5; x < 1e6; x *= 1.37) {
        const double ref = closed_ratio(x, d);
        EXPECT_LE(rel_diff(_A_GCF(x, d, tol), ref), std::fmax(2 * tol, 4e-16))
            << "x = " << x << ", d = " << d << ", tol = " << tol;
      }
    }
  }
}

TEST(AGcf, ToleranceZeroRunsToUnderflowAndEnds) {
  for (int d : {1, 3, 5})
    for (double x : {0.7, 20.0, 900.0, 9999.0})
      EXPECT_LT(rel_diff(_A_GCF(x, d, 0), closed_ratio(x, d)), 1e-13) << x;
}

TEST(AGcf, NanToleranceTakesTheSeriesEverywhere) {
  for (double x : {0.5, 3.0, 1e5}) {
    const double s = x / 2 - x * x * x / 16 + 2 * x * x * x * x * x / (8 * 4 * 6);
    EXPECT_DOUBLE_EQ(_A_GCF(x, 2, kNaN), s);
  }
  // _mycfG has no threshold: a NaN tol stops it at its first term, x/(2b)
  // (clamped to 1 where the ratio is below 1).
  EXPECT_EQ(_mycfG(3, 0.25, 0, kNaN), 6);
  EXPECT_EQ(_mycfG(3, 1, 0, kNaN), 1);
}

TEST(AGcf, LargeKappaExpansion) {
  for (double x = 1.1e4; x < 1e300; x *= 13.7) {
    EXPECT_EQ(_A_GCF(x, 1, 1e-6), 1.0);
    // coth x - 1/x: the hyperbolic part is 1 to far below double precision.
    EXPECT_LE(rel_diff(_A_GCF(x, 3, 1e-6), 1 - 1 / x), 2.3e-16) << x;
    const double two = 1 - 1 / (2 * x) - 1 / (8 * x * x) - 1 / (8 * x * x * x);
    EXPECT_LE(rel_diff(_A_GCF(x, 2, 1e-6), two), 2.3e-16) << x;
  }
  for (double d : {0.5, 1.0, 2.0, 100.0})
    EXPECT_EQ(_A_GCF(kInf, d, 1e-6), 1.0);
}

TEST(AGcf, HugeOrdersStayBetweenTheAmosBounds) {
  // For huge d the classical bounds pin the ratio down to about 1/d, and the
  // sum meets x^2/4 and b(b-1) beyond the double range.
  for (double d : {1e3, 1e6, 1e100, 1e200, 1e300}) {
    const double nu = d / 2 - 1;
    for (double r : {1e-3, 0.5, 1.0, 3.0, 7.9, 8.1, 100.0}) {
      const double x = r * d;
      if (!std::isfinite(x)) continue;
      const double a = _A_GCF(x, d, 1e-6);
      EXPECT_GE(a, amos_low(x, nu) * (1 - 2e-6)) << "d = " << d << ", x = " << x;
      EXPECT_LE(a, amos_high(x, nu) * (1 + 2e-6)) << "d = " << d << ", x = " << x;
    }
  }
}

TEST(AGcf, NeverAboveOneForDAtLeastOne) {
  for (double tol : {1e-6, 1e-3, 0.5, 1.5})
    for (double d : {1.0, 1.5, 2.0, 3.0})
      for (double x = 1e-3; x < 1e9; x *= 2.3)
        EXPECT_LE(_A_GCF(x, d, tol), 1.0) << x << " " << d << " " << tol;
  // Below d = 1 the ratio lies above 1 and is left there.
  EXPECT_GT(_A_GCF(1e5, 0.5, 1e-6), 1.0);
}

TEST(AGcf, InputsWhoseSumCannotEndGiveNan) {
  EXPECT_TRUE(std::isnan(_A_GCF(1, 2, -1e-6)));
  EXPECT_TRUE(std::isnan(_A_GCF(1e8, 2, -1e-6)));
  EXPECT_TRUE(std::isnan(_A_GCF(1, -3, 1e-6)));
  EXPECT_TRUE(std::isnan(_mycfG(-1, 1, 0, 1e-6)));
  EXPECT_TRUE(std::isnan(_mycfG(-1e9, 1, 0, 1e-6)));
  EXPECT_TRUE(std::isnan(_mycfG(1, -1.5, 0, 1e-6)));
  // Out of the domain but ending: the values are kept.
  EXPECT_EQ(_A_GCF(0, 2, -1), 0);             // the sum is 0 from its first term
  EXPECT_EQ(_A_GCF(1, 0, 1e-6), kInf);        // d = 0
  EXPECT_EQ(_A_GCF(-0.5, 2, -1), -0.25);      // first term already meets the test
  EXPECT_EQ(_mycfG(-3, 1, 0, -1e-6), -_mycfG(3, 1, 0, 1e-6));
  // b = -1/4: at x = 0.3 the sum stays negative for ever, at x = 1 the
  // second term turns it positive and it ends.
  long lit;
  literal_sum(0.3L, -0.25L, 1e-6L, &lit);
  EXPECT_EQ(lit, 10000000);  // the literal form only stops at its cap
  EXPECT_TRUE(std::isnan(_mycfG(0.3, -0.25, 0, 1e-6)));
  const double ends = static_cast<double>(literal_sum(1.0L, -0.25L, 1e-6L, &lit));
  ASSERT_LT(lit, 10000000);
  EXPECT_LT(rel_diff(_mycfG(1, -0.25, 0, 1e-6), ends), 1e-14);
}

TEST(AGcf, NanPropagates) {
  EXPECT_TRUE(std::isnan(_A_GCF(kNaN, 2, 1e-6)));
  EXPECT_TRUE(std::isnan(_A_GCF(1, kNaN, 1e-6)));
  EXPECT_TRUE(std::isnan(_A_GCF(1e6, kNaN, 1e-6)));
  EXPECT_TRUE(std::isnan(_mycfG(kNaN, 1, 0, 1e-6)));
}

TEST(AGcf, SameResultsFromSeveralThreads) {
  std::vector<double> xs;
  for (double x = 1e-7; x < 1e12; x *= 1.31) xs.push_back(x);
  const double ds[] = {0.5, 2.0, 3.0, 25.0};
  std::vector<double> serial;
  for (double d : ds)
    for (double x : xs) serial.push_back(_A_GCF(x, d, 1e-6) + _Aprime_GCF(x, d, kNaN, 1e-6));
  const int kThreads = 4;
  std::vector<std::vector<double>> results(kThreads);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      for (int rep = 0; rep < 3; ++rep) {
        results[t].clear();
        for (double d : ds)
          for (double x : xs)
            results[t].push_back(_A_GCF(x, d, 1e-6) + _Aprime_GCF(x, d, kNaN, 1e-6));
      }
    });
  }
  for (std::thread &th : pool) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], serial) << "thread " << t;
}

TEST(AGcfMany, SideBySideGivesTheOneAtATimeValues) {
  // A mix of every path: series, sum, expansion, guards, NaN, huge orders;
  // lengths that leave lanes idle, and both ways of reading d.
  std::vector<double> ks, ds;
  const double kappas[] = {0, 1e-7, 1e-6, 2e-6, 0.5, 1, 3.3, 10, 77, 1e3, 9999, 1e4, 2e4,
                           1e8, 1e300, kInf, kNaN, -1, -5, 1e-300};
  const double dims[] = {2, 0.5, 1, 3, 25, 100, 1e5, 1e200, 0, -3, kNaN, kInf};
  for (double d : dims)
    for (double k : kappas) {
      ks.push_back(k);
      ds.push_back(d);
    }
  for (double k = 0.01; k < 300; k *= 1.09) {
    ks.push_back(k);
    ds.push_back(1 + std::fmod(k * 7, 9));
  }
  // Every form of lanes this CPU runs, and the one chosen by default.
  struct Form { const char *name; RatioLanes kind; };
  const Form forms[] = {{"portable", RatioLanes::kPortable},
                        {"avx", RatioLanes::kAvx}};
  int tried = 0;
  for (const Form &form : forms) {
    if (!ratio_gcf_lanes_available(form.kind)) continue;
    ++tried;
    for (double tol : {1e-6, 1e-12, 0.5}) {
      for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(9), size_t(13), ks.size()}) {
        std::vector<double> out(n, -42);
        ratio_gcf_many_with(form.kind, ks.data(), ds.data(), false, tol,
                            static_cast<int>(n), out.data());
        for (size_t i = 0; i < n; ++i)
          EXPECT_TRUE(same(out[i], _A_GCF(ks[i], ds[i], tol)))
              << form.name << ": kappa = " << ks[i] << ", d = " << ds[i] << ", tol = " << tol;
      }
      const double d = 2;
      std::vector<double> out(ks.size());
      ratio_gcf_many_with(form.kind, ks.data(), &d, true, tol, static_cast<int>(ks.size()),
                          out.data());
      for (size_t i = 0; i < ks.size(); ++i)
        EXPECT_TRUE(same(out[i], _A_GCF(ks[i], 2, tol))) << form.name << ": kappa = " << ks[i];
    }
  }
  EXPECT_GE(tried, 1);
  std::vector<double> best(ks.size()), portable(ks.size());
  ratio_gcf_many(ks.data(), ds.data(), false, 1e-6, static_cast<int>(ks.size()), best.data());
  ratio_gcf_many_with(RatioLanes::kPortable, ks.data(), ds.data(), false, 1e-6,
                      static_cast<int>(ks.size()), portable.data());
  for (size_t i = 0; i < ks.size(); ++i) EXPECT_TRUE(same(best[i], portable[i])) << ks[i];
}

TEST(AGcfMany, LongRandomRunsMatchOneAtATime) {
  // Many refills in every lane: kappa spread so that neighbours stop at
  // different steps, runs of equal and of changing d, all forms.
  std::vector<double> ks, ds;
  unsigned long state = 12345;
  auto uniform = [&state] {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (int i = 0; i < 20000; ++i) {
    ks.push_back(uniform() < 0.01 ? 1e-7 : 200 * uniform() * uniform());
    ds.push_back(i < 10000 ? 2.0 : (i / 37 % 3 == 0 ? 0.3 + 9 * uniform() : 3.0));
  }
  for (RatioLanes kind : {RatioLanes::kPortable, RatioLanes::kAvx}) {
    if (!ratio_gcf_lanes_available(kind)) continue;
    for (double tol : {1e-6, 1e-10}) {
      std::vector<double> out(ks.size(), -42);
      ratio_gcf_many_with(kind, ks.data(), ds.data(), false, tol, static_cast<int>(ks.size()),
                          out.data());
      int bad = 0;
      for (size_t i = 0; i < ks.size(); ++i) bad += !same(out[i], _A_GCF(ks[i], ds[i], tol));
      EXPECT_EQ(bad, 0) << "form " << static_cast<int>(kind) << ", tol = " << tol;
    }
  }
}

TEST(AGcf, TinyDimensions) {
  // I_{d/2}(k) / I_{d/2-1}(k) from mpmath 1.3.0 besseli at 40 digits.
  struct Case { double d, k, ref; };
  const Case cases[] = {
      {1e-3, 1e-5, 0.0099999995002499}, {1e-3, 0.5, 4.0919235371944122},
      {1e-3, 1, 2.2361260929488939},    {1e-3, 30, 1.0170806260634155},
      {1e-3, 1000, 1.0004998748751176}, {1e-3, 9999, 1.0000499587416246},
      {1e-6, 1e-5, 9.9995000252487312}, {1e-6, 0.5, 4.1236858880245584},
      {1e-6, 1, 2.2401896492315532},    {1e-6, 30, 1.0170978501462889},
      {1e-6, 1000, 1.0005003748749925}, {1e-6, 9999, 1.0000500087016153},
      {1e-10, 1e-5, 66666.666668055556}, {1e-10, 0.5, 4.1237179250742706},
      {1e-10, 1, 2.2401937234626252},   {1e-10, 30, 1.0170978673860325},
      {1e-10, 1000, 1.000500375375443}, {1e-10, 9999, 1.0000500087516203},
      {1e-20, 1e-5, 199999.9999625},    {1e-20, 0.5, 4.1237179282783207},
      {1e-20, 1, 2.2401937238700897},   {1e-20, 30, 1.0170978673877566},
      {1e-20, 1000, 1.000500375375493}, {1e-20, 9999, 1.0000500087516253},
      {1e-300, 1e-5, 200000.0000025},   {1e-300, 0.5, 4.1237179282783207},
      {1e-300, 1, 2.2401937238700897},  {1e-300, 30, 1.0170978673877566},
      {1e-300, 1000, 1.000500375375493}, {1e-300, 9999, 1.0000500087516253}};
  for (const Case &c : cases) {
    for (double tol : {1e-6, 1e-10}) {
      EXPECT_LT(rel_diff(_A_GCF(c.k, c.d, tol), c.ref), 2 * tol)
          << "d = " << c.d << ", kappa = " << c.k << ", tol = " << tol;
    }
  }
}
