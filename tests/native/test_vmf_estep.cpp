// The von Mises-Fisher E-step: its sums against a plain long-double loop,
// sparse rows against dense, hard assignments, and the independence of the
// sums from the thread count and the number of components' chunking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "kern_vmf_estep.h"

using namespace vanomir;

namespace {

// The matrices are stored differently: x has the row index running fastest (x[i + c * n]), mu the
// component index (mu[c * k + j]).
struct Problem {
  Index n, d;
  int k;
  std::vector<double> x, w, b, kappa, mu;
  // Row-compressed copy of x (its nonzero entries).
  std::vector<int> rp, ci;
  std::vector<double> xv;
  // The three views pass raw pointers into the vectors above, so the Problem must outlive them and
  // its vectors must not be resized meanwhile.
  VmfRows dense() const { return VmfRows{n, x.data(), nullptr, nullptr}; }
  VmfRows sparse() const { return VmfRows{n, xv.data(), rp.data(), ci.data()}; }
  VmfParams params() const { return VmfParams{k, d, b.data(), kappa.data(), mu.data()}; }
};

// Unit rows with about a third of their entries zero, k random components.
Problem make_problem(Index n, Index d, int k, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Problem p{n, d, k, std::vector<double>(n * d, 0.0), std::vector<double>(n),
            std::vector<double>(k), std::vector<double>(k), std::vector<double>(k * d),
            {}, {}, {}};
  for (Index i = 0; i < n; ++i) {
    double s = 0;
    for (Index c = 0; c < d; ++c) {
      const double v = u(rng) < 0.33 ? 0.0 : z(rng);
      p.x[i + c * n] = v;
      s += v * v;
    }
    // With d = 2 about one row in nine comes out all zero. It has no direction and would be
    // divided by 0, so it becomes the first unit vector.
    if (s == 0) {
      p.x[i] = 1;
      s = 1;
    }
    for (Index c = 0; c < d; ++c) p.x[i + c * n] /= std::sqrt(s);
    p.w[i] = 0.1 + 2 * u(rng);
  }
  for (int j = 0; j < k; ++j) {
    double s = 0;
    for (Index c = 0; c < d; ++c) {
      p.mu[c * k + j] = z(rng);
      s += p.mu[c * k + j] * p.mu[c * k + j];
    }
    for (Index c = 0; c < d; ++c) p.mu[c * k + j] /= std::sqrt(s);
    // kappa lies between e^-1, about 0.37, and e^3, about 20. The offset b is an arbitrary number
    // of similar size, not the normalising constant of the density; the sums have to agree for
    // whatever b is given.
    p.kappa[j] = std::exp(4 * u(rng) - 1);
    p.b[j] = -2 * u(rng) - 0.5 * p.kappa[j];
  }
  // Row i owns the entries rp[i] up to, but not including, rp[i + 1], so rp has n + 1 elements. A
  // row (0, 0.6, 0.8) appends columns 1 and 2, the values 0.6 and 0.8, and an rp value larger by
  // 2.
  p.rp.push_back(0);
  for (Index i = 0; i < n; ++i) {
    for (Index c = 0; c < d; ++c)
      if (p.x[i + c * n] != 0) {
        p.ci.push_back(static_cast<int>(c));
        p.xv.push_back(p.x[i + c * n]);
      }
    p.rp.push_back(static_cast<int>(p.ci.size()));
  }
  return p;
}

// The sums in long double, row by row.
std::vector<long double> plain_sums(const Problem &p, bool hard) {
  const int k = p.k;
  // The layout is k weight totals, then the weighted sums of x with the component running fastest,
  // and the log-likelihood in the last entry. With k = 2, coordinate 1 of component 0 is out[2 + 2
  // + 0].
  std::vector<long double> out(vmf_estep_width(k, p.d), 0.0L);
  std::vector<long double> l(k);
  for (Index i = 0; i < p.n; ++i) {
    long double m = -INFINITY;
    int arg = 0;
    for (int j = 0; j < k; ++j) {
      long double dot = 0;
      for (Index c = 0; c < p.d; ++c) dot += (long double)p.x[i + c * p.n] * p.mu[c * k + j];
      l[j] = p.b[j] + p.kappa[j] * dot;
      // The strict comparison leaves a tie with the lowest component index.
      if (l[j] > m) {
        m = l[j];
        arg = j;
      }
    }
    long double tot = 0;
    // With the maximum m subtracted the largest term is exactly 1, so tot lies between 1 and k and
    // neither overflows nor reaches 0; m is added back after the logarithm.
    for (int j = 0; j < k; ++j) tot += std::exp(l[j] - m);
    // Hard assignment changes only the responsibilities below: the log-likelihood is that of the
    // full mixture in both modes.
    out[out.size() - 1] += p.w[i] * (m + std::log(tot));
    for (int j = 0; j < k; ++j) {
      const long double r =
          p.w[i] * (hard ? (j == arg ? 1.0L : 0.0L) : std::exp(l[j] - m) / tot);
      out[j] += r;
      for (Index c = 0; c < p.d; ++c) out[k + c * k + j] += r * p.x[i + c * p.n];
    }
  }
  return out;
}

void expect_close(const std::vector<double> &got, const std::vector<long double> &want,
                  double rel) {
  ASSERT_EQ(got.size(), want.size());
  // Errors are measured against the largest entry, because a sum of coordinates of both signs may
  // cancel to almost 0, where a relative bound of its own would fail.
  long double scale = 0;
  for (long double v : want) scale = std::fmax(scale, std::fabs(v));
  for (std::size_t q = 0; q < got.size(); ++q)
    EXPECT_NEAR(got[q], static_cast<double>(want[q]), rel * static_cast<double>(scale))
        << "entry " << q;
}

TEST(VmfEstep, SumsMatchAPlainLoopDenseAndSparse) {
  // Row counts around chunk and block edges; k from 1 to the most that
  // share a chunk of 8 rows.
  struct Case {
    Index n, d;
    int k;
  };
  for (const Case c : {Case{1, 2, 1}, Case{7, 3, 2}, Case{409, 5, 10}, Case{2049, 17, 3},
                       Case{5000, 6, 64}, Case{300, 4, 512}}) {
    const Problem p = make_problem(c.n, c.d, c.k, 7 + c.n);
    for (bool hard : {false, true}) {
      const std::vector<long double> want = plain_sums(p, hard);
      std::vector<double> dn(vmf_estep_width(c.k, c.d)), sp(dn.size());
      ASSERT_EQ(vmf_estep_sums(p.dense(), p.w.data(), p.params(), hard, 2, dn.data()),
                VmfStatus::Ok);
      ASSERT_EQ(vmf_estep_sums(p.sparse(), p.w.data(), p.params(), hard, 2, sp.data()),
                VmfStatus::Ok);
      SCOPED_TRACE(testing::Message() << "n " << c.n << " d " << c.d << " k " << c.k
                                      << " hard " << hard);
      expect_close(dn, want, 1e-13);
      expect_close(sp, want, 1e-13);
    }
  }
}

TEST(VmfEstep, SameBitsForEveryThreadCount) {
  const Problem p = make_problem(23456, 9, 7, 3);
  for (const VmfRows rows : {p.dense(), p.sparse()}) {
    std::vector<double> one(vmf_estep_width(p.k, p.d));
    ASSERT_EQ(vmf_estep_sums(rows, p.w.data(), p.params(), false, 1, one.data()),
              VmfStatus::Ok);
    for (int t : {2, 3, 7}) {
      std::vector<double> many(one.size());
      ASSERT_EQ(vmf_estep_sums(rows, p.w.data(), p.params(), false, t, many.data()),
                VmfStatus::Ok);
      // Exact equality, not closeness: the order in which partial sums are added must not depend
      // on the thread count. Dense and sparse rows are compared with their own single-thread run,
      // not with one another.
      EXPECT_EQ(one, many) << t << " threads";
    }
  }
}

TEST(VmfEstep, PosteriorsSumToOneAndHardOnesPickTheLargest) {
  Problem p = make_problem(1000, 4, 5, 11);
  // Concentrations far beyond what exp() of the log-densities could hold.
  for (double &kap : p.kappa) kap *= 1e6;
  std::vector<double> post(p.n * p.k), hard(p.n * p.k);
  ASSERT_EQ(vmf_estep_posterior(p.dense(), p.params(), false, 2, post.data()),
            VmfStatus::Ok);
  // The hard assignments come from the sparse rows and the posteriors from the dense ones, so the
  // check of the largest component below also compares the two routes.
  ASSERT_EQ(vmf_estep_posterior(p.sparse(), p.params(), true, 2, hard.data()),
            VmfStatus::Ok);
  for (Index i = 0; i < p.n; ++i) {
    double s = 0, h = 0;
    int best = 0;
    for (int j = 0; j < p.k; ++j) {
      ASSERT_TRUE(std::isfinite(post[i + j * p.n]));
      s += post[i + j * p.n];
      h += hard[i + j * p.n];
      if (post[i + j * p.n] > post[i + best * p.n]) best = j;
    }
    EXPECT_NEAR(s, 1.0, 1e-14);
    EXPECT_EQ(h, 1.0);
    EXPECT_EQ(hard[i + best * p.n], 1.0);
  }
}

TEST(VmfEstep, APollStopsThePassAndBadShapesAreRefused) {
  const Problem p = make_problem(200000, 2, 2, 5);
  std::vector<double> out(vmf_estep_width(p.k, p.d));
  int polls = 0;
  // Returns true on its first call, so the pass has to poll at least once before it finishes the
  // 200000 rows.
  auto stop = [&polls] { return ++polls >= 1; };
  EXPECT_EQ(vmf_estep_sums(p.dense(), nullptr, p.params(), false, 1, out.data(),
                           poll_calling(stop)),
            VmfStatus::Stopped);
  EXPECT_GE(polls, 1);
  VmfParams bad = p.params();
  // The arrays still hold two components, so the count must be refused before anything is read
  // through them or written to out.
  bad.k = kVmfMaxComponents + 1;
  EXPECT_EQ(vmf_estep_sums(p.dense(), nullptr, bad, false, 1, out.data()),
            VmfStatus::BadArgs);
}

}  // namespace
