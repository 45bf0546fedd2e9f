// Native benchmarks of the kernels' inner loops against a copy loop in the
// same parallel frame (the memory-bandwidth floor of a per-observation
// kernel: 8 bytes read and 8 written per element).
//
// The machine may be shared, and its memory bandwidth then drifts from one
// second to the next. So every iteration times the kernel and, right before
// it, its floor on the same threads: the reported time is the kernel's, and
// the counter floor_ratio is the kernel's total time over the floor's over
// the same iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "frame_team.h"
#include "kern_vm.h"
#include "simd_kernels.h"

using namespace vanomir;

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

// out[i] = y[i] (one output) or out1[i] = out2[i] = y[i] (two outputs: the
// floor of the score).
void copy_floor(const double *y, int n, int threads, double *out1,
                double *out2) {
  if (out2 == nullptr) {
    parallel_blocks(n, threads, [&](Index begin, Index end) {
      for (Index i = begin; i < end; ++i) out1[i] = y[i];
    });
  } else {
    parallel_blocks(n, threads, [&](Index begin, Index end) {
      for (Index i = begin; i < end; ++i) out1[i] = out2[i] = y[i];
    });
  }
}

// The loop the density kernel had before the vector routines.
void density_log_scalar(const double *y, int n, int threads, double *out) {
  parallel_blocks(n, threads, [&](Index begin, Index end) {
    for (Index i = begin; i < end; ++i)
      out[i] = (std::cos(y[i] - kMu) - 1.0) * kKappa + kC;
  });
}

enum class Loop {
  copy, copy2, density_log_scalar, density_log, density, density_log_sum,
  score, score_sum
};

double run(Loop loop, const double *y, int n, int th, double *o1, double *o2) {
  double s[2] = {0.0, 0.0};
  switch (loop) {
    case Loop::copy: copy_floor(y, n, th, o1, nullptr); break;
    case Loop::copy2: copy_floor(y, n, th, o1, o2); break;
    case Loop::density_log_scalar: density_log_scalar(y, n, th, o1); break;
    case Loop::density_log:
      vm_density_each(y, n, kMu, kKappa, kC, true, th, o1);
      break;
    case Loop::density:
      vm_density_each(y, n, kMu, kKappa, kC, false, th, o1);
      break;
    case Loop::density_log_sum:
      s[0] = vm_density_sum(y, n, kMu, kKappa, kC, true, th);
      break;
    case Loop::score: vm_score_each(y, n, kMu, kKappa, kB, kA, th, o1, o2); break;
    case Loop::score_sum: vm_score_sum(y, n, kMu, kKappa, kB, kA, th, s); break;
  }
  return s[0] + s[1];
}

template <Loop loop>
void BM_loop(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const int th = static_cast<int>(st.range(1));
  // Summed loops only read: their floor is the one-output copy, which moves
  // more memory than they do.
  const bool two = loop == Loop::copy2 || loop == Loop::score;
  const double *y = angles(n).data();
  std::vector<double> out(2 * static_cast<size_t>(n));
  double *o1 = out.data(), *o2 = out.data() + n;
  double floor_s = 0.0, loop_s = 0.0;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    copy_floor(y, n, th, o1, two ? o2 : nullptr);
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run(loop, y, n, th, o1, o2));
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(t2 - t1).count();
    floor_s += std::chrono::duration<double>(t1 - t0).count();
    loop_s += dt;
    st.SetIterationTime(dt);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(n));
  st.counters["floor_ratio"] = loop_s / floor_s;
}

// Cost of starting the parallel region alone (no observations).
void BM_empty_region(benchmark::State &st) {
  const int th = static_cast<int>(st.range(1));
  for (auto _ : st)
    parallel_blocks(0, th, [&](Index begin, Index end) {
      benchmark::DoNotOptimize(begin + end);
    });
  st.counters["floor_ratio"] = 0.0;
}

int all_threads() {
#ifdef _OPENMP
  return omp_get_num_procs();
#else
  return 1;
#endif
}

// n = 1e7 (memory-bound), and kInCache observations per thread, which stay
// in each core's cache: there the loops' own arithmetic is the limit, and the
// speed-up from 1 to all threads shows what the cores deliver together.
constexpr int kInCache = 16384;

void args(benchmark::internal::Benchmark *b) {
  const int all = all_threads();
  for (int n : {10000000, 0}) {
    for (int th : {1, 2, all}) {
      if (th == 2 && all < 2) continue;
      b->Args({n > 0 ? n : kInCache * th, th});
    }
  }
  b->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
}

void region_args(benchmark::internal::Benchmark *b) {
  const int all = all_threads();
  for (int th : {1, 2, all}) b->Args({0, th});
  b->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_loop<Loop::copy>)->Name("BM_copy")->Apply(args);
BENCHMARK(BM_loop<Loop::copy2>)->Name("BM_copy2")->Apply(args);
BENCHMARK(BM_loop<Loop::density_log_scalar>)->Name("BM_density_log_scalar")->Apply(args);
BENCHMARK(BM_loop<Loop::density_log>)->Name("BM_density_log")->Apply(args);
BENCHMARK(BM_loop<Loop::density>)->Name("BM_density")->Apply(args);
BENCHMARK(BM_loop<Loop::density_log_sum>)->Name("BM_density_log_sum")->Apply(args);
BENCHMARK(BM_loop<Loop::score>)->Name("BM_score")->Apply(args);
BENCHMARK(BM_loop<Loop::score_sum>)->Name("BM_score_sum")->Apply(args);
BENCHMARK(BM_empty_region)->Apply(region_args);

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--vecmath") == 0) {
    std::printf("%s\n", vec_kernels().name);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
