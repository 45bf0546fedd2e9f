#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reference.h"
#include "vanomir.h"

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(AprimeGcf, IdentityOnClosedForms) {
  // d = 3: A = coth x - 1/x, A' = 1/x^2 - 1/sinh^2 x.
  for (double tol : {1e-6, 1e-12}) {
    for (double x = 0.5; x < 50; x *= 1.5) {
      const double ref = 1 / (x * x) - 1 / (std::sinh(x) * std::sinh(x));
      EXPECT_NEAR(_Aprime_GCF(x, 3, kNaN, tol), ref, 6 * tol) << x;
    }
  }
}

TEST(AprimeGcf, SeriesAndSuppliedRatio) {
  EXPECT_EQ(_Aprime_GCF(0, 2, kNaN, 1e-6), 0.5);
  EXPECT_EQ(_Aprime_GCF(0, 3, 99, 1e-6), 1.0 / 3);
  EXPECT_EQ(_Aprime_GCF(1e-6, 2, 99, 1e-6), _Aprime_GCF(1e-6, 2, kNaN, 1e-6));
  // Without a ratio, A' is computed directly, not from the tol = 1e-6 ratio
  // (mpmath: 1 - A^2 - A at kappa = 1).
  EXPECT_NEAR(_Aprime_GCF(1, 2, kNaN, 1e-6), 0.3543460324503562527, 1e-15);
  EXPECT_EQ(_Aprime_GCF(1, 2, 0.5, 1e-6), 0.25);
  EXPECT_EQ(_Aprime_GCF(1, 2, kInf, 1e-6), -kInf);
  // A larger tol moves the threshold: kappa = 0.5 takes the series at tol 1.
  const double s = 0.25;
  EXPECT_EQ(_Aprime_GCF(0.5, 2, 0.3, 1.0), 0.5 - 0.1875 * s + 0.05208333 * s * s);
  EXPECT_EQ(_Aprime_GCF(0.5, 4, 0.3, 1.0),
            1.0 / 4 - 3 * s / (16 * 6) + 10 * s * s / (64 * 6 * 8));
}

TEST(AprimeGcf, InfiniteKappa) {
  for (double d : {0.5, 1.0, 2.0, 10.0}) EXPECT_EQ(_Aprime_GCF(kInf, d, kNaN, 1e-6), 0.0);
  EXPECT_EQ(_Aprime_GCF(kInf, 2, 0.5, 1e-6), 0.75);
}

TEST(AprimeGcf, NanAndNonEndingInputs) {
  EXPECT_TRUE(std::isnan(_Aprime_GCF(kNaN, 2, 0.5, 1e-6)));
  EXPECT_TRUE(std::isnan(_Aprime_GCF(1, kNaN, kNaN, 1e-6)));
  EXPECT_TRUE(std::isnan(_Aprime_GCF(1, 2, kNaN, -1e-6)));
  EXPECT_TRUE(std::isnan(_Aprime_GCF(1, -3, kNaN, 1e-6)));
}
