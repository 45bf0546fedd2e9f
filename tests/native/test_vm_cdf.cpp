// The distribution function against the Fourier series in Bessel ratios,
// written out in long double, and its exact special cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dist_vm_cdf.h"

using namespace vanomir;

namespace {

// P(-pi < angle <= theta) for mu = 0: theta / 2pi + 1/2 + sum_j r_j
// sin(j theta) / (j pi), r_j = I_j / I_0 by Miller's backward recurrence.
long double series_cdf(long double theta, long double kappa) {
  const int top = 200;
  std::vector<long double> r(top + 2, 0.0L);
  long double ratio = 0.0L;
  for (int j = top; j >= 1; --j) {
    ratio = 1.0L / (2.0L * j / kappa + ratio);  // I_j / I_{j-1}
    r[j] = ratio;
  }
  long double prod = 1.0L, sum = 0.0L;
  for (int j = 1; j <= top; ++j) {
    prod *= r[j];
    sum += prod * std::sin(j * theta) / j;
  }
  const long double pi = 3.141592653589793238462643383279502884L;
  return 0.5L + theta / (2.0L * pi) + sum / pi;
}

const double kPiD = 3.141592653589793;

}  // namespace

TEST(VmCdf, AgreesWithTheBesselSeries) {
  for (double kappa : {1e-6, 0.1, 1.0, 4.0, 15.0, 40.0, 41.0}) {
    for (double theta = -3.1; theta < 3.14; theta += 0.05) {
      // The arc from the anti-mode itself: from = -pi exactly would start
      // 1.2e-16 past it, so the reference is shifted by that sliver.
      const long double pi = 3.141592653589793238462643383279502884L;
      const long double ref = series_cdf(theta, kappa) - series_cdf(-kPiD, kappa) +
                              series_cdf(-pi, kappa);
      const double p = pvm_scalar(theta, 0.0, kappa, -kPiD, true, false);
      EXPECT_NEAR(p, static_cast<double>(ref), 1e-15) << kappa << " " << theta;
      const double u = pvm_scalar(theta, 0.0, kappa, -kPiD, false, false);
      EXPECT_NEAR(u, static_cast<double>(1.0L - ref), 1e-15) << kappa << " " << theta;
    }
  }
}

TEST(VmCdf, SpecialCases) {
  const double inf = std::numeric_limits<double>::infinity();
  // kappa = 0: the uniform distribution, from any start.
  for (double q : {-3.0, -1.0, 0.0, 0.5, 2.9})
    EXPECT_NEAR(pvm_scalar(q, 0.3, 0.0, -1.0, true, false),
                std::fmod(q + 1.0 + 4 * kPiD, 2 * kPiD) / (2 * kPiD), 4e-16);
  // Exactly 0 at the start, 1/2 at the mode with the default start.
  for (double kappa : {0.0, 1e-300, 0.7, 50.0, 1e8, 1e300, inf}) {
    EXPECT_EQ(pvm_scalar(1.0, 2.0, kappa, 1.0, true, false), 0.0);
    EXPECT_EQ(pvm_scalar(1.0, 2.0, kappa, 1.0, false, false), 1.0);
    EXPECT_EQ(pvm_scalar(0.0, 0.0, kappa, -kPiD, true, true),
              pvm_scalar(0.0, 0.0, kappa, -kPiD, true, true));
  }
  EXPECT_EQ(pvm_scalar(0.0, 0.0, 1e300, -kPiD, true, false), 0.5);
  EXPECT_EQ(pvm_scalar(0.0, 0.0, inf, -kPiD, true, false), 0.5);
  EXPECT_EQ(pvm_scalar(-1e-300, 0.0, inf, -kPiD, true, false), 0.0);
  EXPECT_EQ(pvm_scalar(1e-300, 0.0, inf, -kPiD, true, false), 1.0);
  // Huge concentrations: finite logs far below the underflow, no NaN.
  const double dmax = std::numeric_limits<double>::max();
  for (double kappa : {1e300, dmax}) {
    const double l = pvm_scalar(-1e-100, 0.0, kappa, -kPiD, true, true);
    EXPECT_TRUE(std::isfinite(l) && l < -1e99);
    EXPECT_EQ(pvm_scalar(-1e-100, 0.0, kappa, -kPiD, false, false), 1.0);
  }
  EXPECT_TRUE(std::isnan(pvm_scalar(0.0, 0.0, -1.0, -kPiD, true, false)));
  EXPECT_TRUE(std::isnan(pvm_scalar(inf, 0.0, 1.0, -kPiD, true, false)));
  EXPECT_TRUE(std::isnan(pvm_scalar(NAN, 0.0, 1.0, -kPiD, true, false)));
}

TEST(VmQuantile, InvertsTheDistributionFunction) {
  for (double kappa : {0.0, 0.2, 3.0, 60.0, 1e5, 1e200}) {
    const VmCdfKappa k = vm_cdf_kappa(kappa);
    for (double p : {1e-200, 1e-8, 0.05, 0.4, 0.5, 0.8, 0.999}) {
      for (bool lower : {true, false}) {
        int evals = 0;
        const double q = vm_quantile(p, 0.5, 0.5 - kPiD, k, lower, false, &evals);
        ASSERT_TRUE(q >= 0.5 - kPiD && q <= 0.5 + kPiD);
        // p between the distribution function 8 ulps either side of q.
        const double e = 8 * (std::nextafter(std::fabs(q), INFINITY) - std::fabs(q));
        const double a = vm_cdf(q - e, 0.5, 0.5 - kPiD, k, lower, false);
        const double b = vm_cdf(q + e, 0.5, 0.5 - kPiD, k, lower, false);
        if (q - e > 0.5 - kPiD && q + e < 0.5 + kPiD) {
          EXPECT_LE(std::fmin(a, b), p) << kappa << " " << p << " " << lower;
          EXPECT_GE(std::fmax(a, b), p) << kappa << " " << p << " " << lower;
        }
        EXPECT_LE(evals, 12) << kappa << " " << p << " " << lower;
      }
    }
    EXPECT_EQ(vm_quantile(0.5, 0.5, 0.5 - kPiD, k, true, false, nullptr), 0.5);
    EXPECT_EQ(vm_quantile(0.0, 0.5, 0.5 - kPiD, k, true, false, nullptr), 0.5 - kPiD);
    EXPECT_TRUE(std::isnan(vm_quantile(1.5, 0.5, 0.5 - kPiD, k, true, false, nullptr)));
  }
}

TEST(VmCdf, EndsOfTheArc) {
  // q = from + 2 pi as a double (the sum rounded, or the double nearest the
  // exact sum): the whole turn.
  for (double kappa : {0.0, 0.7, 4.0, 1e6, std::numeric_limits<double>::infinity()}) {
    for (double from : {-kPiD, -5.141592653589793, 0.7, -2.3826737716794013 - kPiD}) {
      const double top = from + 2 * kPiD;
      EXPECT_EQ(pvm_scalar(top, 0.3, kappa, from, true, false), 1.0) << kappa << " " << from;
      EXPECT_EQ(pvm_scalar(top, 0.3, kappa, from, false, false), 0.0) << kappa << " " << from;
      EXPECT_EQ(pvm_scalar(top, 0.3, kappa, from, true, true), 0.0) << kappa << " " << from;
      EXPECT_EQ(pvm_scalar(from, 0.3, kappa, from, true, false), 0.0) << kappa << " " << from;
    }
  }
  // Between R's end and the exact one (the double 2 pi is 2.4e-16 short,
  // and near 0 several doubles fit in between): still the whole turn; one
  // ulp before R's end, the arc to the exact end is left.
  for (double from : {-5.5, -6.0, -6.2}) {
    const double r_end = from + 2 * kPiD;
    for (double q = r_end; q < r_end + 2e-16; q = std::nextafter(q, 10.0)) {
      EXPECT_EQ(pvm_scalar(q, 0.3, 4.0, from, true, false), 1.0) << from << " " << q;
      EXPECT_EQ(pvm_scalar(q, 0.3, 4.0, from, false, false), 0.0) << from << " " << q;
    }
    EXPECT_GT(pvm_scalar(std::nextafter(r_end, 0.0), 0.3, 4.0, from, false, false), 0.0);
  }
  // Two ulps before the end, the arc to from + 2 pi itself (4.67e-16 long),
  // and one ulp after `from` with the start just short of the anti-mode,
  // where the piece up to pi was once lost: mpmath (data-raw/pvm_ref.py).
  EXPECT_NEAR(pvm_scalar(1.141592653589793, -2.0, 1.0, -5.141592653589793, false, false),
              2.1595437838642177765e-17, 1e-13 * 2.16e-17);
  EXPECT_NEAR(pvm_scalar(-5.524266425269194, -2.3826737716794013, 1e-12, -5.524266425269195,
                         true, false),
              1.4135798584268160456e-16, 1e-13 * 1.42e-16);
}

// The batch runs the series' route in vector lanes; vm_cdf takes the same
// route one angle at a time: the same bits, for angles on and off the
// route (the ends of the turn, the mode, NaN) and on both sides of the
// concentration where the series stops.
TEST(VmCdf, BatchMatchesOneAtATime) {
  std::vector<double> q;
  for (double t = -7.0; t < 7.0; t += 0.0137) q.push_back(t);
  const double mu = 0.3, from = mu - kPiD;
  for (double d : {0.0, 1e-5, 2e-5, 1.0}) {
    q.push_back(from + d);
    q.push_back(from + 2 * kPiD - d);
    q.push_back(mu + d);
    q.push_back(mu - d);
  }
  q.push_back(std::numeric_limits<double>::quiet_NaN());
  std::vector<double> out(q.size());
  for (double kappa : {1e-10, 0.5, 2.9, 3.0, 3.1, 50.0}) {
    const VmCdfKappa k = vm_cdf_kappa(kappa);
    for (double start : {from, 1.0}) {
      for (int tail = 0; tail < 4; ++tail) {
        const bool lower = tail % 2 == 0, logs = tail >= 2;
        vm_cdf_batch(q.data(), static_cast<Index>(q.size()), mu, start, k, lower, logs,
                     out.data());
        for (std::size_t i = 0; i < q.size(); ++i) {
          const double one = vm_cdf(q[i], mu, start, k, lower, logs);
          if (std::isnan(one)) {
            EXPECT_TRUE(std::isnan(out[i]));
          } else {
            EXPECT_EQ(out[i], one) << "kappa " << kappa << " q " << q[i];
          }
        }
      }
    }
  }
}

// The series' tail from the anti-mode against the Bessel series above, in
// long double: relative to the tail, from 0.01 of the anti-mode (nearer,
// the long-double difference of the reference loses the digits) to the mode.
TEST(VmCdf, SeriesTailsAgreeWithTheBesselSeries) {
  for (double kappa : {1e-8, 0.5, 1.0, 2.0, 3.0}) {
    const VmCdfKappa k = vm_cdf_kappa(kappa);
    ASSERT_GT(k.series_terms, 0);
    std::vector<double> phi;
    for (double p = 0.01; p < kPiD - 1e-5; p *= 1.2) phi.push_back(p);
    while (phi.size() % 4) phi.push_back(1.0);
    std::vector<double> t(phi.size());
    k.tails(phi.data(), static_cast<int>(phi.size()), k, t.data());
    for (std::size_t i = 0; i < phi.size(); ++i) {
      // The lower tail up to -pi + phi, from -pi (exactly, in long double).
      const long double pi = 3.141592653589793238462643383279502884L;
      const long double ref = series_cdf(-pi + phi[i], kappa) - series_cdf(-pi, kappa);
      EXPECT_LT(std::fabs((t[i] - ref) / ref), 3e-14) << "kappa " << kappa << " phi " << phi[i];
    }
  }
  EXPECT_EQ(vm_cdf_kappa(3.0000000000000004).series_terms, 0);
}
