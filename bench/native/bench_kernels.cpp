// Native benchmarks of the kernels' inner loops against a copy loop in the
// same parallel frame (the memory-bandwidth floor of a per-observation
// kernel: 8 bytes read and 8 written per element).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "kernel_frame.h"
#include "kernels.h"
#include "vecmath.h"

namespace {

const double kMu = 0.3, kKappa = 2.5, kC = -1.2, kB = 4.1, kA = 0.6;

const std::vector<double> &angles(int n) {
  static std::vector<double> y;
  if (static_cast<int>(y.size()) < n) {
    std::mt19937_64 g(1);
    std::uniform_real_distribution<double> u(-3.14159, 3.14159);
    y.resize(n);
    for (double &v : y) v = u(g);
  }
  return y;
}

int team(const benchmark::State &st) { return static_cast<int>(st.range(1)); }

void finish(benchmark::State &st, int n) {
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(n));
}

void BM_copy(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  std::vector<double> out(n);
  double *o = out.data();
  for (auto _ : st) {
    parallel_blocks(n, team(st), [&](int begin, int end) {
      for (int i = begin; i < end; ++i) o[i] = y[i];
    });
    benchmark::ClobberMemory();
  }
  finish(st, n);
}

// Copy into two outputs: the floor of the per-observation score.
void BM_copy2(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  std::vector<double> out(2 * static_cast<size_t>(n));
  double *o1 = out.data(), *o2 = out.data() + n;
  for (auto _ : st) {
    parallel_blocks(n, team(st), [&](int begin, int end) {
      for (int i = begin; i < end; ++i) o1[i] = o2[i] = y[i];
    });
    benchmark::ClobberMemory();
  }
  finish(st, n);
}

// The loop the kernel had before the vector routines, for comparison.
void BM_density_log_scalar(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  std::vector<double> out(n);
  double *o = out.data();
  for (auto _ : st) {
    parallel_blocks(n, team(st), [&](int begin, int end) {
      for (int i = begin; i < end; ++i)
        o[i] = (std::cos(y[i] - kMu) - 1.0) * kKappa + kC;
    });
    benchmark::ClobberMemory();
  }
  finish(st, n);
}

void BM_density_log(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  std::vector<double> out(n);
  for (auto _ : st) {
    vm_density_each(y, n, kMu, kKappa, kC, true, team(st), out.data());
    benchmark::ClobberMemory();
  }
  finish(st, n);
}

void BM_density(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  std::vector<double> out(n);
  for (auto _ : st) {
    vm_density_each(y, n, kMu, kKappa, kC, false, team(st), out.data());
    benchmark::ClobberMemory();
  }
  finish(st, n);
}

void BM_density_log_sum(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  for (auto _ : st)
    benchmark::DoNotOptimize(
        vm_density_sum(y, n, kMu, kKappa, kC, true, team(st)));
  finish(st, n);
}

void BM_score(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  std::vector<double> out(2 * static_cast<size_t>(n));
  for (auto _ : st) {
    vm_score_each(y, n, kMu, kKappa, kB, kA, team(st), out.data(),
                  out.data() + n);
    benchmark::ClobberMemory();
  }
  finish(st, n);
}

void BM_score_sum(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const double *y = angles(n).data();
  double s[2];
  for (auto _ : st) {
    vm_score_sum(y, n, kMu, kKappa, kB, kA, team(st), s);
    benchmark::DoNotOptimize(s);
  }
  finish(st, n);
}

// Cost of starting the parallel region alone (no observations).
void BM_empty_region(benchmark::State &st) {
  for (auto _ : st)
    parallel_blocks(0, team(st), [&](int begin, int end) {
      benchmark::DoNotOptimize(begin + end);
    });
}

int all_threads() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

void args(benchmark::internal::Benchmark *b) {
  const int all = all_threads();
  for (int th : {1, 2, all}) {
    if (th == 2 && all < 2) continue;
    b->Args({10000000, th});
  }
  b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.2);
}

void region_args(benchmark::internal::Benchmark *b) {
  const int all = all_threads();
  for (int th : {1, 2, all}) b->Args({0, th});
  b->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_copy)->Apply(args);
BENCHMARK(BM_copy2)->Apply(args);
BENCHMARK(BM_density_log_scalar)->Apply(args);
BENCHMARK(BM_density_log)->Apply(args);
BENCHMARK(BM_density)->Apply(args);
BENCHMARK(BM_density_log_sum)->Apply(args);
BENCHMARK(BM_score)->Apply(args);
BENCHMARK(BM_score_sum)->Apply(args);
BENCHMARK(BM_empty_region)->Apply(region_args);

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--vecmath") == 0) {
    std::printf("%s\n", vec_math().name);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
