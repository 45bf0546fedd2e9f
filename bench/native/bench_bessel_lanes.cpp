// Native timing of the Bessel ratio over a vector: 1e6 kappa uniform in
// [0, 100], d = 2, tol = 1e-6, each form of lanes against the one-at-a-time
// _A_GCF loop. The forms run interleaved, several rounds, and each keeps its
// fastest round: on a shared machine other work only ever adds time. Every
// form's output is compared with the one-at-a-time values.
//   make -C bench/native bench_bessel_lanes && bench/native/bench_bessel_lanes [rounds [kappa]]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "num_bessel_ratio.h"
#include "vanomir.h"

using namespace vanomir;

namespace {

double seconds_of(void (*run)(const std::vector<double> &, const std::vector<double> &,
                              bool, std::vector<double> &, RatioLanes),
                  const std::vector<double> &k, const std::vector<double> &d, bool rec,
                  std::vector<double> &out, RatioLanes kind) {
  const auto t0 = std::chrono::steady_clock::now();
  run(k, d, rec, out, kind);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

void run_lanes(const std::vector<double> &k, const std::vector<double> &d, bool rec,
               std::vector<double> &out, RatioLanes kind) {
  ratio_gcf_many_with(kind, k.data(), d.data(), rec, 1e-6, static_cast<int>(k.size()),
                      out.data());
}

void run_scalar(const std::vector<double> &k, const std::vector<double> &d, bool rec,
                std::vector<double> &out, RatioLanes) {
  for (size_t i = 0; i < k.size(); ++i) out[i] = _A_GCF(k[i], d[rec ? 0 : i], 1e-6);
}

}  // namespace

int main(int argc, char **argv) {
  const int n = 1000000;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> u(0, 100);
  std::vector<double> k(n), dfull(n, 2.0), d1(1, 2.0);
  // A second argument gives one kappa for every element instead: every
  // lane then stops at the same step, which takes the cost of unpredictable
  // stops out of the figures.
  for (double &x : k) x = argc > 2 ? std::atof(argv[2]) : u(gen);
  std::vector<double> ref(n), out(n);
  run_scalar(k, d1, true, ref, RatioLanes::kPortable);
  long iters = 0;
  for (double x : k) {
    long it = 0;
    cf_ratio_sum(x, 1.0, 1e-6, &it);
    iters += it;
  }
  std::printf("mean iterations per element: %.2f\n", static_cast<double>(iters) / n);

  struct Variant {
    const char *name;
    RatioLanes kind;
    bool scalar, rec;
    double best;
  };
  std::vector<Variant> vs = {
      {"one at a time (_A_GCF loop)", RatioLanes::kPortable, true, true, 1e9},
      {"portable lanes, d recycled", RatioLanes::kPortable, false, true, 1e9},
      {"portable lanes, d full", RatioLanes::kPortable, false, false, 1e9},
      {"avx lanes, d recycled", RatioLanes::kAvx, false, true, 1e9},
      {"avx lanes, d full", RatioLanes::kAvx, false, false, 1e9},
      {"best (dispatch), d full", ratio_gcf_lanes_best(), false, false, 1e9},
  };
  for (int r = 0; r < rounds; ++r) {
    for (Variant &v : vs) {
      if (!ratio_gcf_lanes_available(v.kind)) continue;
      std::fill(out.begin(), out.end(), -42.0);
      const double t = seconds_of(v.scalar ? run_scalar : run_lanes, k, v.rec ? d1 : dfull,
                                  v.rec, out, v.kind);
      if (std::memcmp(out.data(), ref.data(), n * sizeof(double)) != 0) {
        std::printf("%s: values differ from _A_GCF\n", v.name);
        return 1;
      }
      if (t < v.best) v.best = t;
    }
  }
  for (const Variant &v : vs) {
    if (!ratio_gcf_lanes_available(v.kind)) {
      std::printf("%-30s not available on this CPU\n", v.name);
      continue;
    }
    std::printf("%-30s %7.2f ns per element\n", v.name, v.best * 1e9 / n);
  }
  return 0;
}
