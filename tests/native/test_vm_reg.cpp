// The concentration terms of the regression pass against the mpmath tables
// of range_ref.h, and the pass itself: its sums against a plain loop over
// the same formulas, and the same bits for every team size.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dist_vm_kappa_terms.h"
#include "kern_vm_reg.h"
#include "range_ref.h"

using namespace vanomir;

namespace {

// Relative error, or the absolute error where the table value is 0, since dividing by it would
// give NaN or infinity.
double rel(double got, double want) {
  return want == 0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
}

TEST(VmKappaTerms, LogI0MatchesTable) {
  for (const LogI0Ref &r : kLogI0Ref) {
    if (std::isinf(r.k)) continue;
    SCOPED_TRACE(testing::Message() << "kappa = " << r.k);
    const KappaTerms t = vm_kappa_terms(r.k, true);
    // The bound is absolute while the reference is below 1 in size and relative above it: near
    // kappa = 0 the logarithm itself goes to 0.
    EXPECT_LE(std::fabs(t.log_i0e - r.log_i0e), 4e-16 * std::fmax(1, std::fabs(r.log_i0e)));
    // And without the derivatives, the same value.
    EXPECT_EQ(vm_kappa_terms(r.k, false).log_i0e, t.log_i0e);
  }
}

TEST(VmKappaTerms, RatioAndDerivativeMatchTable) {
  for (const RatioRef &r : kRatioRef) {
    // Rows with d = 2 are the circular case, where the ratio is I_1 / I_0.
    if (r.d != 2 || r.kappa > 1e15) continue;
    SCOPED_TRACE(testing::Message() << "kappa = " << r.kappa);
    const KappaTerms t = vm_kappa_terms(r.kappa, true);
    EXPECT_LE(rel(t.a, r.a), 4e-16);
    EXPECT_LE(rel(t.a_prime, r.aprime), 1e-13);
    EXPECT_LE(rel(t.a_over_k, r.a / r.kappa), 4e-16);
  }
}

TEST(VmKappaTerms, OutOfDomainIsNaN) {
  EXPECT_TRUE(std::isnan(vm_kappa_terms(-1, true).log_i0e));
  EXPECT_TRUE(std::isnan(vm_kappa_terms(NAN, true).a));
  EXPECT_TRUE(std::isnan(vm_kappa_terms(INFINITY, true).a_prime));
}

// The log-likelihood and score of one observation, written out.
struct Direct {
  double ll, s_mu0, s_beta, s_gamma0, s_gamma1;
};

// The parameters are th = (mu0, beta, gamma0, gamma1): mean direction mu0 + 2 atan(beta x),
// concentration exp(gamma0 + gamma1 z). The unscaled Bessel functions overflow for kappa above
// about 700, so this serves only moderate concentrations.
Direct direct(double y, double x, double z, const double *th) {
  const double eta = th[1] * x, mu = th[0] + 2 * std::atan(eta);
  const double k = std::exp(th[2] + th[3] * z);
  const double a = std::cyl_bessel_i(1.0, k) / std::cyl_bessel_i(0.0, k);
  const double ll = k * std::cos(y - mu) - std::log(2 * M_PI * std::cyl_bessel_i(0.0, k));
  // The derivative of 2 atan(eta) in eta; times x it carries the score of the mean direction over
  // to beta.
  const double g = 2 / (1 + eta * eta);
  const double sm = k * std::sin(y - mu), sz = k * (std::cos(y - mu) - a);
  return {ll, sm, sm * g * x, sz, sz * z};
}

TEST(VmRegSums, MatchPlainLoopAndEveryTeam) {
  std::mt19937_64 gen(7);
  std::normal_distribution<double> nd;
  std::uniform_real_distribution<double> ud(-M_PI, M_PI);
  const Index n = 20000;
  // z holds two columns one after the other: ones for the intercept gamma0, then the covariate of
  // gamma1 from z[n] on.
  std::vector<double> y(n), x(n), z(2 * n);
  for (Index i = 0; i < n; ++i) {
    y[i] = ud(gen);
    x[i] = nd(gen);
    z[i] = 1;
    z[n + i] = nd(gen) * 0.5;
  }
  const double th[4] = {0.3, 0.8, 1.2, 0.7};
  const VmRegData d{y.data(), nullptr, n, x.data(), 1, z.data(), 2};
  const int P = 4;
  std::vector<double> one(vm_reg_width(P)), four(vm_reg_width(P));
  ASSERT_EQ(vm_reg_sums(d, th, VmRegWhat::All, 1, one.data()), VmRegStatus::Ok);
  ASSERT_EQ(vm_reg_sums(d, th, VmRegWhat::All, 4, four.data()), VmRegStatus::Ok);
  for (std::size_t j = 0; j < one.size(); ++j) EXPECT_EQ(one[j], four[j]) << j;
  long double ll = 0, s[4] = {0, 0, 0, 0};
  for (Index i = 0; i < n; ++i) {
    const Direct r = direct(y[i], x[i], z[n + i], th);
    ll += r.ll;
    s[0] += r.s_mu0;
    s[1] += r.s_beta;
    s[2] += r.s_gamma0;
    s[3] += r.s_gamma1;
  }
  EXPECT_LE(rel(one[0], static_cast<double>(ll)), 1e-12);
  // The scores sum terms of both signs and may nearly cancel, so the bound is absolute and grows
  // with n: 2e-5 at n = 20000.
  for (int j = 0; j < 4; ++j)
    EXPECT_LE(std::fabs(one[1 + j] - static_cast<double>(s[j])), 1e-9 * n) << j;
  // Symmetric Hessian and expected information.
  const double *h = one.data() + 1 + P, *f = h + P * P;
  for (int r = 0; r < P; ++r)
    for (int c = 0; c < P; ++c) {
      EXPECT_EQ(h[r + c * P], h[c + r * P]);
      EXPECT_EQ(f[r + c * P], f[c + r * P]);
    }
  // A single double is the whole output buffer here, so with LogLik the pass may write nothing
  // beyond the first value.
  double ll_only = 0;
  ASSERT_EQ(vm_reg_sums(d, th, VmRegWhat::LogLik, 2, &ll_only), VmRegStatus::Ok);
  EXPECT_EQ(ll_only, one[0]);
}

TEST(VmRegSums, OverflowingConcentrationIsNotFinite) {
  const double y[2] = {0.1, 0.2}, z[2] = {1, 1};
  // e^800 is past the largest double, about e^709.8. The status stays Ok, so a caller has to check
  // the value itself.
  const double th[2] = {0, 800};  // kappa = e^800
  const VmRegData d{y, nullptr, 2, nullptr, 0, z, 1};
  double ll = 0;
  ASSERT_EQ(vm_reg_sums(d, th, VmRegWhat::LogLik, 1, &ll), VmRegStatus::Ok);
  EXPECT_FALSE(std::isfinite(ll));
}

}  // namespace
