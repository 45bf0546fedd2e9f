// EDF statistics of probability-integral transforms, on samples small
// enough to work out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dist_edf_stats.h"
#include "dist_vm_cdf.h"

using namespace vanomir;

// Checks the Watson, Kuiper and Anderson-Darling statistics on values with known answers, then the
// column routine that transforms, sorts and scores a whole matrix, and the bucket sort for values
// in [0, 1]. edf_statistic_sorted needs ascending input, so the tests sort whatever they shift or
// transform before calling it. The column test rebuilds each column from pvm_scalar, std::sort and
// edf_statistic_sorted, and so depends on those three.
TEST(EdfStatistics, OneValue) {
  const double u[] = {0.3};
  // U2 of one value is 1/12 wherever it lies; V = (1 - u) + u.
  EXPECT_DOUBLE_EQ(edf_statistic_sorted(u, 1, EdfStatistic::Watson), 1.0 / 12.0);
  EXPECT_DOUBLE_EQ(edf_statistic_sorted(u, 1, EdfStatistic::Kuiper), 1.0);
  EXPECT_DOUBLE_EQ(edf_statistic_sorted(u, 1, EdfStatistic::AndersonDarling),
                   -1.0 - std::log(0.3) - std::log(0.7));
}

// Each value sits at (2i - 1) / (2n), so the squared deviations in U2 vanish and 1/(12n) = 1/24
// remains. The largest deviations above and below are both 0.25, which gives V = 0.5. In A2 the
// log of 0.25 appears once per value and the log of 0.75 three times per value, hence the factors
// 2 and 6.
TEST(EdfStatistics, TwoValuesAtTheirExpectedPlaces) {
  const double u[] = {0.25, 0.75};
  EXPECT_DOUBLE_EQ(edf_statistic_sorted(u, 2, EdfStatistic::Watson), 1.0 / 24.0);
  EXPECT_DOUBLE_EQ(edf_statistic_sorted(u, 2, EdfStatistic::Kuiper), 0.5);
  EXPECT_DOUBLE_EQ(edf_statistic_sorted(u, 2, EdfStatistic::AndersonDarling),
                   -2.0 - 0.5 * (2.0 * std::log(0.25) + 6.0 * std::log(0.75)));
}

TEST(EdfStatistics, WatsonAndKuiperIgnoreARotationOfTheOrigin) {
  // Shifting every value by 0.3 modulo 1 rotates the circle: U2 and V stay.
  const std::vector<double> u = {0.05, 0.21, 0.33, 0.48, 0.52, 0.9};
  std::vector<double> r;
  for (double x : u) r.push_back(std::fmod(x + 0.3, 1.0));
  // The shift carries 0.9 round to 0.2, which now belongs first, so the order must be restored.
  std::sort(r.begin(), r.end());
  // Anderson-Darling is left out because it weights the two ends of [0, 1] most, and so depends on
  // where the circle is cut.
  for (EdfStatistic s : {EdfStatistic::Watson, EdfStatistic::Kuiper}) {
    EXPECT_NEAR(edf_statistic_sorted(u.data(), 6, s),
                edf_statistic_sorted(r.data(), 6, s), 1e-15);
  }
}

TEST(EdfStatistics, ColumnsAreTransformedAndScoredAloneForAnyThreadCount) {
  const int n = 50, m = 7;
  std::vector<double> y(n * m), mu(m), kappa(m);
  for (int i = 0; i < n * m; ++i) y[i] = std::fmod(2.399963 * (i + 1), 6.283185) - 3.1;
  for (int j = 0; j < m; ++j) {
    mu[j] = 0.4 * j - 1.0;
    // The first column has kappa 0, the uniform case; the others grow more concentrated up to 4.2.
    kappa[j] = j == 0 ? 0.0 : 0.7 * j;
  }
  std::vector<double> u(n * m), sorted(n * m), one(m), four(m);
  // Each column has n + 1 counters of its own, so threads working on different columns need not
  // share any.
  std::vector<int> count((n + 1) * m);
  for (EdfStatistic s : {EdfStatistic::Watson, EdfStatistic::Kuiper, EdfStatistic::AndersonDarling}) {
    edf_statistic_columns(y.data(), n, m, mu.data(), kappa.data(), s, u.data(),
                          sorted.data(), count.data(), one.data(), 1);
    edf_statistic_columns(y.data(), n, m, mu.data(), kappa.data(), s, u.data(),
                          sorted.data(), count.data(), four.data(), 4);
    for (int j = 0; j < m; ++j) {
      std::vector<double> col(n);
      for (int i = 0; i < n; ++i) {
        col[i] = pvm_scalar(y[j * n + i], mu[j], kappa[j], mu[j] - 3.141592653589793,
                            true, false);
      }
      std::sort(col.begin(), col.end());
      // Equality is exact, so the column routine must reach the same transformed values and add
      // them in the same order as this rebuilt column.
      EXPECT_EQ(one[j], edf_statistic_sorted(col.data(), n, s));
      EXPECT_EQ(four[j], one[j]);
    }
  }
}

TEST(EdfStatistics, BucketSortMatchesStdSort) {
  // Spread values, ties, all in one bucket, both ends of [0, 1].
  std::vector<std::vector<double>> cases = {
      {0.9, 0.1, 0.5, 0.3, 0.7},
      {0.5, 0.5, 0.5, 0.2, 0.5},
      {0.40001, 0.4, 0.40003, 0.40002, 0.400001, 0.400004},
      {1.0, 0.0, 1.0, 0.0},
      {0.7}};
  for (const auto &u : cases) {
    const int n = static_cast<int>(u.size());
    std::vector<double> out(n), ref(u);
    // The sort needs n + 1 counters, one more than the number of values.
    std::vector<int> count(n + 1);
    ASSERT_TRUE(sort_unit_values(u.data(), n, out.data(), count.data()));
    std::sort(ref.begin(), ref.end());
    EXPECT_EQ(out, ref);
  }
}

// The matrix is stored by columns of three, and each column has a single NaN source: an angle in
// the first, mu in the second, kappa in the third.
TEST(EdfStatistics, ANaNAngleOrParameterGivesNaN) {
  const double y[] = {0.2, std::nan(""), 0.6, 0.2, 0.4, 0.6, 0.2, 0.4, 0.6};
  const double mu[] = {0.0, std::nan(""), 0.0};
  const double kappa[] = {1.0, 1.0, std::nan("")};
  double u[9], sorted[9], out[3];
  int count[12];
  edf_statistic_columns(y, 3, 3, mu, kappa, EdfStatistic::Watson, u, sorted, count, out, 1);
  for (double v : out) EXPECT_TRUE(std::isnan(v));
}
