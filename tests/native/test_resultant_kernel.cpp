// The resultant kernel natively (scalar cos and sin): the same bits for every
// thread count, compensated sums on tied and cancelling data, grouped sums
// equal to each group's own, and the grouped slots within their budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kern_resultant.h"

using namespace vanomir;

namespace {

// What one kernel call gives back: a total per group, the number of labels outside 1..ngroups, and
// whether the poll stopped it.
struct Result {
  std::vector<ResultantSums> totals;
  Index bad_group = 0;
  bool stopped = false;
};

// Null w means unweighted. Null g means ungrouped, for which the tests pass ngroups = 1; otherwise
// the labels count from 1, and group j is totals[j - 1].
Result run(const std::vector<double> &y, const std::vector<double> *w,
           const std::vector<int> *g, int ngroups, int threads, Poll poll = Poll{}) {
  const Index n = static_cast<Index>(y.size());
  const bool grouped = g != nullptr;
  // The kernel's working space, sized by its own resultant_slots and freed on return; only the
  // totals outlive the call.
  std::vector<ResultantSums> slots(static_cast<std::size_t>(resultant_slots(n, ngroups, grouped)));
  Result r;
  r.totals.resize(static_cast<std::size_t>(ngroups));
  r.stopped = vm_resultant_sums(y.data(), w ? w->data() : nullptr, g ? g->data() : nullptr, n,
                                ngroups, threads, slots.data(), r.totals.data(), &r.bad_group,
                                poll);
  return r;
}

// Equality of bits: a NaN equals itself, while 0.0 and -0.0 differ.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares the sums by their final value() and the counts and flags directly. The range, lo and
// hi, is left out; the last test covers it.
bool same(const ResultantSums &a, const ResultantSums &b) {
  return same(a.c.value(), b.c.value()) && same(a.s.value(), b.s.value()) &&
         same(a.w.value(), b.w.value()) && a.count == b.count && a.missing == b.missing &&
         a.bad_weight == b.bad_weight && a.distinct == b.distinct;
}

}  // namespace

TEST(ResultantKernel, SameBitsForEveryThreadCount) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> u(-3.2, 3.2);
  // A prime, so no team of 2, 3 or 7 can split it evenly.
  const Index n = 100003;
  std::vector<double> y(n), w(n);
  std::vector<int> g(n);
  for (Index i = 0; i < n; ++i) {
    y[i] = u(gen);
    // Weights run from -2.2 to 4.2, so some are negative; the count of n - 2 expected below
    // includes those observations too.
    w[i] = 1.0 + u(gen);
    g[i] = 1 + static_cast<int>(gen() % 5);
  }
  y[10] = y[5000] = std::numeric_limits<double>::quiet_NaN();
  for (bool weighted : {false, true})
    for (bool grouped : {false, true}) {
      const int G = grouped ? 5 : 1;
      const Result one = run(y, weighted ? &w : nullptr, grouped ? &g : nullptr, G, 1);
      EXPECT_FALSE(one.stopped);
      for (int th : {2, 3, 7}) {
        const Result t = run(y, weighted ? &w : nullptr, grouped ? &g : nullptr, G, th);
        for (int j = 0; j < G; ++j)
          EXPECT_TRUE(same(t.totals[j], one.totals[j]))
              << "weighted " << weighted << ", grouped " << grouped << ", threads " << th;
      }
      // The two NaNs fall into whichever groups their labels name, so only the sums over all
      // groups are known in advance.
      Index missing = 0, count = 0;
      for (const ResultantSums &s : one.totals) {
        missing += s.missing;
        count += s.count;
      }
      EXPECT_EQ(missing, 2);
      EXPECT_EQ(count, n - 2);
    }
}

TEST(ResultantKernel, CompensatedOnTiedAndCancellingAngles) {
  const double eps = std::numeric_limits<double>::epsilon();
  // 3e6 tied angles: a plain sum drifts by about (chain length) eps.
  std::vector<double> tied(3000000, 1.0);
  const Result r = run(tied, nullptr, nullptr, 1, 2);
  // The double cosine and sine are multiplied in long double, so the reference carries their
  // rounding too and the difference shows the error of the summation alone.
  const long double c_ref = 3000000.0L * std::cos(1.0), s_ref = 3000000.0L * std::sin(1.0);
  EXPECT_LE(std::fabs(static_cast<long double>(r.totals[0].c.value()) - c_ref),
            2 * eps * std::fabs(c_ref));
  EXPECT_LE(std::fabs(static_cast<long double>(r.totals[0].s.value()) - s_ref),
            2 * eps * std::fabs(s_ref));
  // 0 and pi alternately: cos sums to 0 exactly (cos pi rounds to -1), sin to
  // m sin(pi), 1.2e-16 each, below the rounding of a running sum near 1.
  const Index m = 500000;
  std::vector<double> alt(2 * m);
  for (Index i = 0; i < 2 * m; ++i) alt[i] = i % 2 ? M_PI : 0.0;
  const Result a = run(alt, nullptr, nullptr, 1, 3);
  EXPECT_EQ(a.totals[0].c.value(), 0.0);
  // About 500000 * 1.22e-16 = 6.1e-11, and the kernel must get this small sum to 2 eps of its own
  // size, not of the terms near 1 in the other sum.
  const double s_alt = static_cast<double>(m) * std::sin(M_PI);
  EXPECT_NEAR(a.totals[0].s.value(), s_alt, 2 * eps * s_alt);
  EXPECT_TRUE(a.totals[0].distinct);
}

TEST(ResultantKernel, GroupsEqualTheirOwnSumsAndKeepToTheSlotBudget) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  // About 20 observations per group, so the group totals far outnumber the observations in any one
  // of them.
  const int G = 10000;
  const Index n = 200000;
  std::vector<double> y(n);
  std::vector<int> g(n);
  for (Index i = 0; i < n; ++i) {
    y[i] = u(gen);
    g[i] = 1 + static_cast<int>(gen() % G);
  }
  // One label just below and one just above the valid 1..G. Both must be counted in bad_group.
  g[7] = 0;
  g[8] = G + 1;
  const Result r = run(y, nullptr, &g, G, 2);
  EXPECT_EQ(r.bad_group, 2);
  // The first two groups and the last one, where an index off by one would show.
  for (int j : {1, 2, G}) {
    std::vector<double> mine;
    for (Index i = 0; i < n; ++i)
      if (g[i] == j) mine.push_back(y[i]);
    const Result alone = run(mine, nullptr, nullptr, 1, 1);
    EXPECT_EQ(r.totals[j - 1].count, alone.totals[0].count);
    // The counts must agree exactly but the sums only to 1e-13, as the two runs may add up the
    // same values in different partial sums.
    EXPECT_NEAR(r.totals[j - 1].c.value(), alone.totals[0].c.value(), 1e-13);
    EXPECT_NEAR(r.totals[j - 1].s.value(), alone.totals[0].s.value(), 1e-13);
  }
  // Only the slot count for 1e9 observations is computed, nothing is allocated: at most 16 MiB on
  // top of one slot per group and one more.
  const double bytes = static_cast<double>(resultant_slots(1e9, G, true)) * sizeof(ResultantSums);
  EXPECT_LE(bytes, 16.0 * 1024 * 1024 + (G + 1) * sizeof(ResultantSums));
  // With a million groups the slots never drop below one per group plus one, although that alone
  // is more than 16 MiB.
  EXPECT_GE(resultant_slots(1e9, 1000000, true), 1000001);
}

TEST(ResultantKernel, APollStopsIt) {
  std::vector<double> y(4000000, 0.5);
  int polls = 0;
  // Poll holds a plain function pointer and a context pointer, so the lambda captures nothing and
  // reaches the counter through c. It asks to stop at the first call.
  Poll stop{[](void *c) { return ++*static_cast<int *>(c) >= 1; }, &polls};
  EXPECT_TRUE(run(y, nullptr, nullptr, 1, 2, stop).stopped);
  EXPECT_EQ(polls, 1);
}

TEST(ResultantKernel, GroupedRangeIsTheWholeVectorsForEveryThreadCount) {
  // The extremes sit in different groups and far apart (different blocks),
  // and a NaN never becomes one.
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const Index n = 400001;
  std::vector<double> y(n);
  std::vector<int> g(n);
  for (Index i = 0; i < n; ++i) {
    y[i] = u(gen);
    g[i] = 1 + static_cast<int>(gen() % 300);
  }
  // The random values stay within [-1, 1), so -7.5 and 9.25 are the sole extremes.
  y[3] = -7.5;
  g[3] = 2;
  y[n - 2] = 9.25;
  g[n - 2] = 299;
  y[n / 2] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> w(n, 1.0);
  for (bool weighted : {false, true})
    for (int th : {1, 2, 3, 7}) {
      const Result r = run(y, weighted ? &w : nullptr, &g, 300, th);
      ASSERT_FALSE(r.stopped);
      // The extremes belong to groups 2 and 299, yet they are read from the first group's total:
      // that entry carries the range of the whole vector.
      EXPECT_EQ(r.totals[0].lo, -7.5) << "weighted " << weighted << ", threads " << th;
      EXPECT_EQ(r.totals[0].hi, 9.25) << "weighted " << weighted << ", threads " << th;
    }
}
