/*
 * Checks newton_fourier_kappa on three points: when it sets its crossed flag, whether it returns
 * the k behind a given rho, and whether it still reaches the root with the largest int as its
 * budget.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "num_newton_fourier.h"
#include "reference.h"

using namespace vanomir;

TEST(NewtonFourier, CrossingIsReportedOnlyWhereTheEndsPass) {
  struct Case { double rho; int budget; bool crossed; };
  const Case cases[] = {{0.5, 100, false}, {0.9, 100, false}, {0.99, 100, false},
                        {1 - 1e-3, 100, true}, {-0.5, 100, true}, {-0.9, 30, false},
                        {0.0, 10, false}, {1.0, 5, false}, {NAN, 5, false},
                        {0.9, 1, false}};
  for (const Case &c : cases) {
    // Starts as the opposite of the expected value, so a solver that left the flag unwritten would
    // fail.
    bool crossed = !c.crossed;
    newton_fourier_kappa(c.rho, c.budget, &crossed);
    EXPECT_EQ(crossed, c.crossed) << "rho = " << c.rho;
  }
}

TEST(NewtonFourier, ClosesOnTheRootAtHalfIntegerFreeTargets) {
  // rho = A_2(k) for known k; the iteration returns k to about 1e-5.
  for (double k : {0.3, 1.0, 4.0, 20.0}) {
    // I1/I0 at k from its continued fraction in long double, independently.
    long it;
    const double rho = static_cast<double>(literal_sum(k, 1.0L, 1e-15L, &it));
    bool crossed;
    EXPECT_LT(rel_diff(newton_fourier_kappa(rho, 100, &crossed), k), 2e-5) << k;
    EXPECT_FALSE(crossed);
  }
}

TEST(NewtonFourier, LargeBudgetDoesNotOverflowTheCounter) {
  bool crossed;
  // The budget is 2^31 - 1: a 32-bit int counter stepped past it would overflow.
  EXPECT_NEAR(newton_fourier_kappa(0.5, 2147483647, &crossed), 1.1593, 1e-3);
}
