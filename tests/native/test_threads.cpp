// The scalar routines from several std::threads at once: they keep no state,
// so every thread must get, bit for bit, what one thread gets alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "num_bessel_ratio.h"
#include "num_newton_fourier.h"
#include "vanomir.h"

using namespace vanomir;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Inputs across every path: series, continued fraction, large-argument
// expansion, the guards for sums that cannot end, NaN and infinities.
std::vector<double> kappas() {
  std::vector<double> v = {0, -0.0, 1e-7, 1e-6, 2e-6, -1, -5, kNaN, kInf, -kInf, 1e300};
  for (double x = 1e-3; x < 1e9; x *= 2.7) v.push_back(x);
  return v;
}
const double kDims[] = {2, 3, 0.5, 1e-9, 25, 0, -3, kNaN};
const double kTols[] = {1e-6, 1e-12, 0.5, -1e-6};
std::vector<double> rhos() {
  std::vector<double> v = {0, -0.0, 1e-7, 0.999, 1 - 1e-4, 1, -0.5, -0.9, 1.5, kNaN, kInf};
  for (double r = 0.01; r < 1; r += 0.07) v.push_back(r);
  return v;
}
const double kOrders[] = {0, 5e-324, 0.5, 1.5, 10, -0.25, -2, kNaN};

// Every scalar routine (and the solver and the side-by-side ratio behind
// the .Call routines) on every input above, in one fixed order.
std::vector<double> run_all() {
  std::vector<double> out;
  const std::vector<double> ks = kappas(), rs = rhos();
  for (double tol : kTols)
    for (double d : kDims)
      for (double k : ks) {
        const double a = _A_GCF(k, d, tol);
        out.push_back(a);
        out.push_back(_mycfG(k, d * 0.5, 0, tol));
        out.push_back(_Aprime_GCF(k, d, kNaN, tol));
        out.push_back(_Aprime_GCF(k, d, a, tol));
      }
  for (double d : kDims) {
    std::vector<double> many(ks.size());
    std::vector<double> dd(ks.size(), d);
    ratio_gcf_many(ks.data(), dd.data(), false, 1e-6, static_cast<int>(ks.size()),
                   many.data());
    out.insert(out.end(), many.begin(), many.end());
  }
  for (double r : rs) {
    for (double nu : kOrders) {
      out.push_back(_Rinv_lower_Amos_bound(r, nu));
      out.push_back(_Rinv_upper_Amos_bound(r, nu));
      out.push_back(_Ginv(r, nu, nu + 1.5));
      out.push_back(_Ginv(r, -nu, kNaN));
    }
    for (int budget : {0, 1, 3, 50}) {
      bool crossed = false;
      out.push_back(newton_fourier_kappa(r, budget, &crossed));
      out.push_back(crossed ? 1.0 : 0.0);
    }
  }
  return out;
}

// Bitwise equality, so that NaN results compare too.
bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(Threads, ScalarRoutinesGiveTheOneThreadResultsFromManyThreadsAtOnce) {
  const std::vector<double> alone = run_all();
  ASSERT_GT(alone.size(), 1000u);
  const int kThreads = 6, kRounds = 5;
  std::vector<std::vector<std::vector<double>>> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t) {
    pool.emplace_back([&, t] {
      // Start together, so that the calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) got[t].push_back(run_all());
    });
  }
  for (std::thread &th : pool) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r)
      EXPECT_TRUE(same_bits(got[t][r], alone)) << "thread " << t << ", round " << r;
}
