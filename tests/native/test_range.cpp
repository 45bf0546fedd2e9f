// The numerics over the whole range of their arguments, against mpmath
// tables (data-raw/bessel_range_ref.py, data-raw/amos_roots_ref.py): tiny
// and huge d, kappa up to 1e300, rho up to the largest double below 1, and
// concentrations up to the largest double in the log-density.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "amos_roots_ref.h"
#include "num_newton_fourier.h"
#include "range_ref.h"
#include "vanomir.h"
#include "dist_vm_logdensity.h"

using namespace vanomir;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

double rel(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

TEST(Range, RatioAtEveryDimension) {
  for (const RatioRef &r : kRatioRef) {
    SCOPED_TRACE(testing::Message() << "d = " << r.d << ", kappa = " << r.kappa);
    const double a = _A_GCF(r.kappa, r.d, 1e-6);
    EXPECT_LT(rel(a, r.a), 1e-6);
  }
}

// A' to far better than the continued fraction's tolerance, also where
// 1 - A^2 - (d - 1) A / kappa cancels (kappa = 1000, d = 2 gave -3.57e-7 for
// 5.0e-7) and at the tiny and huge d where it loses everything.
TEST(Range, DerivativeAtEveryDimension) {
  for (const RatioRef &r : kRatioRef) {
    if (r.aprime == 0) continue;  // below the double range (kappa = 1e300)
    SCOPED_TRACE(testing::Message() << "d = " << r.d << ", kappa = " << r.kappa);
    EXPECT_LT(rel(_Aprime_GCF(r.kappa, r.d, kNaN, 1e-6), r.aprime), 1e-10);
  }
  EXPECT_NEAR(_Aprime_GCF(1000, 2, kNaN, 1e-6), 5.0025037578328756e-07, 1e-16);
}

TEST(Range, LogI0ScaledToTheLargestDouble) {
  for (const LogI0Ref &r : kLogI0Ref) {
    SCOPED_TRACE(testing::Message() << "k = " << r.k);
    const double v = vanomir::log_i0_scaled(r.k);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(v, r.log_i0e, 2e-15 * std::fmax(1.0, std::fabs(r.log_i0e)));
  }
}

// The log-density the package evaluates (vanomir::vm_log_density_at, with
// the normalising term passed in).
TEST(Range, LogDensityNearTheModeAtLargeKappa) {
  using vanomir::vm_log_density_at;
  // -2 k sin^2(t/2) = -k t^2/2 (1 - t^2/12 + ...): at t = 1e-8, k = 1e15 the
  // cosine form would give 0 or -0.11 for -0.05 (with log_i0e = 0 the
  // log-density is that exponent less log(2 pi)).
  EXPECT_NEAR(vm_log_density_at(1e-8, 0, 1e15, 0.0), -0.05 - vanomir::kLog2Pi, 1e-15);
  EXPECT_EQ(vm_log_density_at(0.5, 0.5, DBL_MAX, 0.0), -vanomir::kLog2Pi);
  EXPECT_TRUE(std::isfinite(
      vm_log_density_at(0.5, 0.5, DBL_MAX, vanomir::log_i0_scaled(DBL_MAX))));
  // At the mode log f = -log(2 pi I0(k) e^-k)
  //   = log(k / (2 pi)) / 2 - log1p(1/(8k) + 9/(128k^2) + ...).
  for (double k : {1e6, 1e100, 2.9e307, DBL_MAX}) {
    const double want = 0.5 * (std::log(k) - std::log(2 * M_PI)) -
                        std::log1p(0.125 / k + 9.0 / 128 / k / k);
    EXPECT_NEAR(vm_log_density_at(1, 1, k, vanomir::log_i0_scaled(k)), want, 1e-15 * want) << k;
  }
}

TEST(Range, GinvScaledForHugeAndTinyArguments) {
  // G^-1(rho; a, a) = 2 rho a / (1 - rho^2): 4a/3 at rho = 1/2.
  for (double a : {1e-300, 1e-200, 1.0, 1e200, 1e300}) {
    EXPECT_LT(rel(_Ginv(0.5, a, a), 4 * a / 3), 4e-16) << a;
  }
  EXPECT_TRUE(std::isfinite(_Rinv_upper_Amos_bound(0.5, 1e300)));
  EXPECT_TRUE(std::isfinite(_Rinv_lower_Amos_bound(0.5, 1e300)));
}

// The bounds bracket the root for rho up to 1 - 2^-53, where the lower bound
// and the root agree to below rounding.
TEST(Range, BoundsBracketTheRootUpToOneMinusEps) {
  for (const AmosRootRef &r : kAmosRoots) {
    SCOPED_TRACE(testing::Message() << "nu = " << r.nu << ", 1 - rho = " << 1 - r.rho);
    EXPECT_LE(_Rinv_lower_Amos_bound(r.rho, r.nu), r.kappa);
    EXPECT_GE(_Rinv_upper_Amos_bound(r.rho, r.nu), r.kappa);
  }
}

TEST(Range, SolverAtTheLargestRhoBelowOne) {
  for (const AmosRootRef &r : kAmosRoots) {
    if (r.nu != 0 || r.rho < 1 - 0x1p-40) continue;
    bool crossed;
    const double k = newton_fourier_kappa(r.rho, 100, &crossed);
    EXPECT_LT(rel(k, r.kappa), 1e-3) << 1 - r.rho;
  }
}

}  // namespace
