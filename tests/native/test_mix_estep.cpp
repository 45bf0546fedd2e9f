// The mixture E-step core: its exp and log on their ranges against the C
// library's, its sums against a plain loop, and their independence of the
// thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "kern_mix_estep.h"
#include "simd_dispatch.h"

using namespace vanomir;

namespace {

// Tests the mixture E-step from the bottom up: the exp and log it needs, the weighted sums, the
// posteriors, and the information sums. make_mixture draws the angles and weights and works out
// the component constants, and params() hands these to the routines as pointers. The sums come
// back as 3k + 1 numbers: k posterior weights, k cosine sums, k sine sums and the log-likelihood.
// Reference loops check the values, while repeated runs with other team sizes or instruction sets
// must agree exactly.
const double kEps = std::numeric_limits<double>::epsilon();

// Arguments are never positive because the largest log term is subtracted before exponentiating,
// as in the plain loop of SumsMatchAPlainLoop. Errors are relative, so the smallest results are
// held to the same standard as those near 1.
TEST(MixExp, WithinTwoUlpOfTheLibrary) {
  double worst = 0.0;
  for (double x = -708.0; x <= 0.0; x += 0.0137) {
    const double want = std::exp(x);
    worst = std::fmax(worst, std::fabs(mix_exp_nonpos(x) - want) / want);
  }
  for (double x : {0.0, -0.0, -1e-300, -1e-17, -0.5, -0.34657359027997264,
                   -0.34657359027997270, -707.9}) {
    const double want = std::exp(x);
    worst = std::fmax(worst, std::fabs(mix_exp_nonpos(x) - want) / want);
  }
  EXPECT_LE(worst, 2 * kEps);
  EXPECT_EQ(mix_exp_nonpos(0.0), 1.0);
  // From here down the result is an exact zero, although std::exp(-709) is still a tiny subnormal
  // number. The relative comparison above therefore goes no lower than -708.
  EXPECT_EQ(mix_exp_nonpos(-709.0), 0.0);
  EXPECT_EQ(mix_exp_nonpos(-1e300), 0.0);
  EXPECT_EQ(mix_exp_nonpos(-std::numeric_limits<double>::infinity()), 0.0);
}

// Only x >= 1 matters: once the largest term is scaled to exp(0) = 1, a sum over k components lies
// between 1 and k.
TEST(MixLog, WithinTwoUlpOfTheLibrary) {
  double worst = 0.0;
  std::vector<double> xs = {1.0, 1.0 + kEps, 1.0 + 1e-9, 1.41421356237309492,
                            1.41421356237309515, 2.0, 63.999, 64.0, 1e300};
  for (double x = 1.0; x <= 64.0; x += 0.00731) xs.push_back(x);
  for (double x : xs) {
    const double want = std::log(x);
    const double got = mix_log_ge1(x);
    // log(1) is 0, which cannot be a divisor, so an exact zero is required there instead of a
    // small relative error.
    if (want == 0.0) {
      EXPECT_EQ(got, 0.0);
      continue;
    }
    worst = std::fmax(worst, std::fabs(got - want) / want);
  }
  EXPECT_LE(worst, 2 * kEps);
}

// params() returns pointers into these vectors, so the Mixture must outlive the MixParams, and b,
// kappa, cmu and smu must not be resized meanwhile.
struct Mixture {
  std::vector<double> cy, sy, w, b, kappa, cmu, smu;
  MixParams params() const {
    return MixParams{static_cast<int>(b.size()), b.data(), kappa.data(),
                     cmu.data(), smu.data()};
  }
};

// n angles (not a whole number of blocks or chunks) and three components,
// one of them concentrated enough that most terms underflow.
Mixture make_mixture(std::ptrdiff_t n) {
  Mixture m;
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> ang(-M_PI, M_PI), wt(0.0, 3.0);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double y = ang(gen);
    m.cy.push_back(std::cos(y));
    m.sy.push_back(std::sin(y));
    m.w.push_back(wt(gen));
  }
  const double prop[] = {0.3, 0.5, 0.2}, mu[] = {-1.0, 0.5, 2.5},
               kap[] = {2.0, 0.1, 2000.0};
  for (int j = 0; j < 3; ++j) {
    // log(I0(k) e^-k) by its defining series / large-k expansion.
    const double k = kap[j];
    double li0e;
    // The series multiplies each term by (k/2)^2 / m^2; for k = 2 the terms 1, 1, 0.25, 0.028, ...
    // add up to about 2.28, so li0e is about -1.18. At k = 2000 the sum would overflow a double,
    // so the expansion gives the logarithm directly, about -4.72.
    if (k < 50) {
      double term = 1.0, sum = 1.0;
      for (int m2 = 1; m2 < 200; ++m2) {
        term *= (k / 2) * (k / 2) / (m2 * double(m2));
        sum += term;
      }
      li0e = std::log(sum) - k;
    } else {
      li0e = -0.5 * std::log(2 * M_PI * k) +
             std::log1p(1 / (8 * k) + 9 / (128 * k * k));
    }
    // b gathers everything in a component's log term that does not depend on the angle. Because
    // li0e already has k taken off, the angle's part must be kappa * (cos(y - mu) - 1), with the
    // -1.
    m.b.push_back(std::log(prop[j]) - std::log(2 * M_PI) - li0e);
    m.kappa.push_back(k);
    m.cmu.push_back(std::cos(mu[j]));
    m.smu.push_back(std::sin(mu[j]));
  }
  return m;
}

TEST(MixEstep, SumsMatchAPlainLoop) {
  const std::ptrdiff_t n = 3 * kMixBlock + 77;
  const Mixture m = make_mixture(n);
  const MixParams p = m.params();
  const int k = p.k;
  // Long double accumulators keep the rounding of this plain summation well below the tolerance
  // used later.
  std::vector<long double> want(3 * k + 1, 0.0L);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    double l[3], mx = -HUGE_VAL;
    for (int j = 0; j < k; ++j) {
      // The products in brackets are cos(y - mu) by the addition formula, so no trigonometric call
      // is needed per component.
      l[j] = p.b[j] + p.kappa[j] * (m.cy[i] * p.cmu[j] + m.sy[i] * p.smu[j] - 1);
      mx = std::fmax(mx, l[j]);
    }
    double tot = 0;
    // Taking off mx makes the largest term exactly 1, so tot is at least 1 and the division below
    // is sound even when the other terms underflow. For kappa = 2000, an angle opposite mu has an
    // exponent near -4000.
    for (int j = 0; j < k; ++j) tot += std::exp(l[j] - mx);
    for (int j = 0; j < k; ++j) {
      const double r = m.w[i] * std::exp(l[j] - mx) / tot;
      want[j] += r;
      want[k + j] += r * m.cy[i];
      want[2 * k + j] += r * m.sy[i];
    }
    // Adding mx back undoes the scaling: the log of the unscaled sum is mx + log(tot).
    want[3 * k] += m.w[i] * (mx + std::log(tot));
  }
  std::vector<double> got(3 * k + 1);
  ASSERT_EQ(mix_estep_sums(m.cy.data(), m.sy.data(), m.w.data(), n, p, 1,
                           got.data()),
            MixStatus::Ok);
  for (int q = 0; q <= 3 * k; ++q) {
    // The tolerance is relative for large sums and absolute below 1, since cosine and sine sums
    // can nearly cancel.
    const double scale = std::fmax(1.0, std::fabs(double(want[q])));
    EXPECT_NEAR(got[q], double(want[q]), 1e-12 * scale) << "sum " << q;
  }
  // The weights' total is the posteriors' total.
  EXPECT_NEAR(got[0] + got[1] + got[2], [&] {
    double s = 0;
    for (double x : m.w) s += x;
    return s;
  }(), 1e-9);
}

TEST(MixEstep, BitIdenticalForEveryThreadCount) {
  // Seven blocks and a short eighth, so the largest team of 8 has as many threads as there are
  // blocks.
  const std::ptrdiff_t n = 7 * kMixBlock + 5;
  const Mixture m = make_mixture(n);
  const MixParams p = m.params();
  std::vector<double> one(3 * p.k + 1), other(3 * p.k + 1);
  // A null weight pointer selects the unweighted sums, which must be just as independent of the
  // team size.
  for (const double *w : {static_cast<const double *>(nullptr), m.w.data()}) {
    mix_estep_sums(m.cy.data(), m.sy.data(), w, n, p, 1, one.data());
    for (int t = 2; t <= 8; ++t) {
      mix_estep_sums(m.cy.data(), m.sy.data(), w, n, p, t, other.data());
      for (int q = 0; q <= 3 * p.k; ++q) EXPECT_EQ(other[q], one[q]) << t;
    }
  }
}

// The AVX2 block loop gives the baseline's bits: whole blocks and a padded
// tail, with and without weights, one component to the most.
TEST(MixEstep, InstructionSetsGiveTheSameSums) {
  const vanomir::MixBlockSumsFn avx2 = vanomir::mix_block_sums_avx2();
  // Both conditions are needed: a non-null pointer shows only that the loop was built, and running
  // it on a processor without AVX2 would be an illegal instruction.
  if (avx2 == nullptr || !vanomir::cpu_features().avx2) GTEST_SKIP() << "no AVX2";
  const vanomir::MixBlockSumsFn base = vanomir::mix_block_sums_baseline();
  const std::ptrdiff_t n = kMixBlock + 37;
  const Mixture m = make_mixture(n);
  std::vector<double> b, kappa, cmu, smu;
  for (int j = 0; j < kMixMaxComponents; ++j) {
    // The three components are reused with small changes to fill every place. b is not recomputed
    // for the changed kappa, so these are not normalised densities, which does not matter when
    // both loops get the same numbers.
    b.push_back(m.b[j % 3] - 0.01 * j);
    kappa.push_back(m.kappa[j % 3] * (1.0 + j));
    cmu.push_back(std::cos(0.1 * j));
    smu.push_back(std::sin(0.1 * j));
  }
  for (int k : {1, 3, kMixMaxComponents}) {
    const MixParams p{k, b.data(), kappa.data(), cmu.data(), smu.data()};
    for (const double *w : {static_cast<const double *>(nullptr), m.w.data()})
      for (std::ptrdiff_t begin : {std::ptrdiff_t(0), kMixBlock}) {
        // The first pass covers one whole block, the second the 37 angles after it.
        const std::ptrdiff_t end = begin == 0 ? kMixBlock : n;
        std::vector<double> want(3 * k + 1, 0.0), got(3 * k + 1, 0.0);
        base(m.cy.data(), m.sy.data(), w, begin, end, p, want.data());
        avx2(m.cy.data(), m.sy.data(), w, begin, end, p, got.data());
        for (int q = 0; q <= 3 * k; ++q) EXPECT_EQ(got[q], want[q]) << k << " " << q;
      }
  }
}

TEST(MixEstep, PosteriorsAreProbabilities) {
  const std::ptrdiff_t n = kMixBlock + 3;
  const Mixture m = make_mixture(n);
  const MixParams p = m.params();
  std::vector<double> post(n * p.k);
  ASSERT_EQ(mix_estep_posterior(m.cy.data(), m.sy.data(), n, p, 3, post.data()),
            MixStatus::Ok);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    double s = 0;
    for (int j = 0; j < p.k; ++j) {
      // Posteriors are stored by component: all n values for component 0, then those for component
      // 1, and so on.
      const double r = post[i + j * n];
      ASSERT_TRUE(r >= 0 && r <= 1);
      s += r;
    }
    // The three values are rounded separately, so their sum may miss 1 by a few units in the last
    // place.
    EXPECT_NEAR(s, 1.0, 4 * kEps);
  }
}

TEST(MixEstep, RejectsComponentCounts) {
  const Mixture m = make_mixture(10);
  MixParams p = m.params();
  // Sized for 3(k + 1) + 1 sums with k at the maximum, which is what a call with one component too
  // many would ask for.
  double out[3 * kMixMaxComponents + 4];
  // Only the count is changed, and the arrays still describe three components, so the count has to
  // be refused before they are read. Zero components gets the same status as too many.
  p.k = 0;
  EXPECT_EQ(mix_estep_sums(m.cy.data(), m.sy.data(), nullptr, 10, p, 1, out),
            MixStatus::TooManyComponents);
  p.k = kMixMaxComponents + 1;
  EXPECT_EQ(mix_estep_posterior(m.cy.data(), m.sy.data(), 10, p, 1, out),
            MixStatus::TooManyComponents);
}

// Given the angles instead of their cosines and sines, every routine takes
// them per chunk and gives the same sums to rounding; the information sums
// are the same bits for every thread count, and their first entries are the
// E-step's (sum w r; the sums of w r co, w r si are those of the E-step's
// cosine and sine sums turned by mu).
TEST(MixEstep, AnglesInPlaceAndInformationSums) {
  const std::ptrdiff_t n = 5 * kMixBlock + 13;
  Mixture m = make_mixture(n);
  std::vector<double> y(n);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    y[i] = std::atan2(m.sy[i], m.cy[i]);
    // The cosines and sines are taken again from the rounded atan2 result, so that both forms of
    // input describe exactly the same angles.
    m.cy[i] = std::cos(y[i]);
    m.sy[i] = std::sin(y[i]);
  }
  const MixParams p = m.params();
  const int k = p.k;
  std::vector<double> from_cs(3 * k + 1), from_y(3 * k + 1);
  ASSERT_EQ(mix_estep_sums(m.cy.data(), m.sy.data(), m.w.data(), n, p, 2,
                           from_cs.data()), MixStatus::Ok);
  // A null second pointer means that the first array holds angles rather than cosines.
  ASSERT_EQ(mix_estep_sums(y.data(), nullptr, m.w.data(), n, p, 3, from_y.data()),
            MixStatus::Ok);
  for (int q = 0; q <= 3 * k; ++q)
    EXPECT_NEAR(from_y[q], from_cs[q], 1e-12 * std::fmax(1.0, std::fabs(from_cs[q])))
        << "sum " << q;
  std::vector<double> post_cs(3 * n), post_y(3 * n);
  ASSERT_EQ(mix_estep_posterior(m.cy.data(), m.sy.data(), n, p, 2, post_cs.data()),
            MixStatus::Ok);
  ASSERT_EQ(mix_estep_posterior(y.data(), nullptr, n, p, 2, post_y.data()),
            MixStatus::Ok);
  for (std::ptrdiff_t i = 0; i < 3 * n; ++i)
    ASSERT_NEAR(post_y[i], post_cs[i], 1e-12) << i;

  // prop repeats the proportions used in make_mixture and must stay in step with them. The E-step
  // takes no a1, so the expected values below do not depend on it.
  const double prop[] = {0.3, 0.5, 0.2}, a1[] = {0.7, 0.05, 0.9997};
  const std::ptrdiff_t width = mix_information_width(k);
  std::vector<double> one(width), other(width);
  ASSERT_EQ(mix_information_sums(y.data(), nullptr, m.w.data(), n, p, prop, a1, 1,
                                 one.data()), MixStatus::Ok);
  // All the entries are compared between team sizes, including those beyond the first 3k, which
  // have no separate reference here.
  for (int t = 2; t <= 8; ++t) {
    ASSERT_EQ(mix_information_sums(y.data(), nullptr, m.w.data(), n, p, prop, a1, t,
                                   other.data()), MixStatus::Ok);
    for (std::ptrdiff_t q = 0; q < width; ++q) EXPECT_EQ(other[q], one[q]) << t;
  }
  for (int j = 0; j < k; ++j) {
    // from_cs[j], the total of w r, bounds the size of both turned sums because a cosine or sine
    // is at most 1, so it sets the scale for all three checks.
    const double tol = 1e-11 * std::fmax(1.0, from_cs[j]);
    EXPECT_NEAR(one[j], from_cs[j], tol);
    // cos(y - mu) = cos y cos mu + sin y sin mu holds for each angle and is linear in cos y and
    // sin y, so the same turn applies to the weighted sums. The sine check below uses sin y cos mu
    // - cos y sin mu likewise.
    EXPECT_NEAR(one[k + j], from_cs[k + j] * p.cmu[j] + from_cs[2 * k + j] * p.smu[j],
                tol);
    EXPECT_NEAR(one[2 * k + j], from_cs[2 * k + j] * p.cmu[j] - from_cs[k + j] * p.smu[j],
                tol);
  }
}

}  // namespace
