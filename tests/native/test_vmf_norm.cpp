#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "num_vmf_norm.h"

using vanomir::vmf_log_norm;
using vanomir::vmf_one_minus_ratio;
using vanomir::vmf_ratio;
using vanomir::vmf_solve_kappa;

namespace {

// d = 3: C_3(k) = k / (4 pi sinh k), so log C_3 = log(k / 2 pi) - k - log(1 - e^-2k).
double log_norm_3(double k) {
  return std::log(k / (2 * M_PI)) - k - std::log1p(-std::exp(-2 * k));
}

}  // namespace

TEST(VmfLogNorm, MatchesTheClosedFormOfTheSphere) {
  for (double k = 1e-3; k < 1e6; k *= 1.37) {
    const double ref = log_norm_3(k);
    EXPECT_NEAR(vmf_log_norm(3, k), ref, 2e-14 * std::fmax(1, std::fabs(ref))) << k;
  }
  // The sphere's area is 4 pi at kappa = 0.
  EXPECT_NEAR(vmf_log_norm(3, 0), -std::log(4 * M_PI), 1e-15);
}

TEST(VmfLogNorm, ZeroConcentrationIsMinusTheLogArea) {
  // area(S^(d-1)) = 2 pi^(d/2) / Gamma(d/2); large d through Debye's expansion.
  for (double d : {2.0, 5.0, 41.0, 42.0, 100.0, 1e4, 1e6}) {
    const double ref = std::lgamma(d / 2) - std::log(2.0) - (d / 2) * std::log(M_PI);
    EXPECT_NEAR(vmf_log_norm(d, 0), ref, 1e-14 * std::fmax(1, std::fabs(ref))) << d;
    // ... and the limit is continuous.
    EXPECT_NEAR(vmf_log_norm(d, 1e-200), ref, 1e-14 * std::fmax(1, std::fabs(ref))) << d;
  }
}

TEST(VmfLogNorm, EdgesOfTheDomain) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(vmf_log_norm(3, inf), -inf);
  EXPECT_TRUE(std::isnan(vmf_log_norm(1.5, 1)));
  EXPECT_TRUE(std::isnan(vmf_log_norm(inf, 1)));
  EXPECT_TRUE(std::isnan(vmf_log_norm(3, -1)));
  EXPECT_TRUE(std::isnan(vmf_log_norm(3, std::nan(""))));
  const double big = std::numeric_limits<double>::max();
  for (double d : {2.0, 3.0, 100.0, 1e5}) EXPECT_EQ(vmf_log_norm(d, big), -big) << d;
}

TEST(VmfSolveKappa, InvertsTheRatioAndItsComplement) {
  for (double d : {2.0, 3.0, 7.5, 64.0, 768.0, 1e5}) {
    for (double rho : {1e-8, 0.01, 0.3, 0.49, 0.5, 0.8, 0.99}) {
      bool ok = false;
      const double k = vmf_solve_kappa(rho, d, 100, &ok);
      EXPECT_TRUE(ok);
      EXPECT_NEAR(vmf_ratio(k, d), rho, 4e-15) << d << " " << rho;
    }
    for (double b : {1e-3, 1e-6, 1e-9, 1e-12}) {
      bool ok = false;
      const double k = vmf_solve_kappa(1 - b, d, 100, &ok);
      EXPECT_TRUE(ok);
      const double got = vmf_one_minus_ratio(k, d);
      const double want = 1 - (1 - b);  // the b the solver saw
      EXPECT_LT(std::fabs(got - want), 1e-12 * want) << d << " " << b;
    }
  }
  // From 1 - rho itself, where rho = 1 - b would round b by 1e-5: for d = 3
  // 1 - A = 1/kappa to double precision at such kappa.
  for (double b : {1.0295712660777234e-11, 3.3e-14, 7e-17}) {
    const double k = vanomir::vmf_solve_kappa_one_minus(b, 3, 100, nullptr);
    EXPECT_NEAR(k * b, 1, 1e-13) << b;
  }
  EXPECT_EQ(vmf_solve_kappa(0, 3, 10, nullptr), 0);
  EXPECT_EQ(vmf_solve_kappa(1, 3, 10, nullptr), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(vmf_solve_kappa(0.5, 1, 10, nullptr)));
}

TEST(VmfOneMinusRatio, AgreesWithTheSphereWhereAIsNearOne) {
  // d = 3: 1 - A = 1 - coth k + 1/k = 1/k - 2 e^-2k / (1 - e^-2k).
  for (double k = 30; k < 1e15; k *= 3.1) {
    const double ref = 1 / k - 2 * std::exp(-2 * k) / (-std::expm1(-2 * k));
    EXPECT_LT(std::fabs(vmf_one_minus_ratio(k, 3) - ref), 1e-13 * ref) << k;
  }
}
