/*
 * Checks inverses by going the other way: _Ginv's result is put back through G, and a known k
 * becomes a ratio whose bounds must enclose k.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reference.h"
#include "vanomir.h"

TEST(Ginv, InvertsG) {
  for (double rho : {0.01, 0.3, 0.9, 0.999}) {
    for (double alpha : {0.0, 0.5, 3.0}) {
      for (double beta : {0.5, 1.5, 4.0}) {
        const double t = _Ginv(rho, alpha, beta);
        EXPECT_NEAR(t / (alpha + std::sqrt(t * t + beta * beta)), rho, 1e-14);
        EXPECT_EQ(_Ginv(-rho, alpha, beta), -t);
      }
    }
  }
  // t / sqrt(t^2 + 1) stays below 1, so no t gives 2.
  EXPECT_TRUE(std::isnan(_Ginv(2, 0, 1)));
}

TEST(AmosBounds, BracketTheRatioAtHalfIntegerOrders) {
  // nu = 1/2 is d = 3, where the ratio is coth k - 1/k.
  for (double k = 0.05; k < 500; k *= 1.2) {
    const double rho = closed_ratio(k, 3);
    EXPECT_LE(_Rinv_lower_Amos_bound(rho, 0.5), k * (1 + 1e-12)) << k;
    EXPECT_GE(_Rinv_upper_Amos_bound(rho, 0.5), k * (1 - 1e-12)) << k;
  }
}

TEST(AmosBounds, ExactZeroOrderUsesTheFixedConstant) {
  const double a = _Rinv_lower_Amos_bound(0.9, 0);
  // 5e-324 is nonzero but vanishes when added to 1/2, so only an exact test for 0 separates these
  // calls.
  const double b = _Rinv_lower_Amos_bound(0.9, 5e-324);
  EXPECT_LT(a, b);
  EXPECT_LT((b - a) / a, 1e-8);
  EXPECT_EQ(_Rinv_lower_Amos_bound(1, 0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(_Rinv_lower_Amos_bound(-0.0, 0), 0);
  // EXPECT_EQ takes -0.0 and 0 as equal; only signbit sees the sign.
  EXPECT_TRUE(std::signbit(_Rinv_lower_Amos_bound(-0.0, 0)));
}
