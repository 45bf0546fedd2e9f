// The frame both von Mises kernels run in: the parameter transform, the
// static partition of the observations and the one parallel region per call.
// Free of R types so that native tests and benchmarks can drive the kernels.
#ifndef VANOMIR_KERNEL_FRAME_H
#define VANOMIR_KERNEL_FRAME_H

#include <cmath>

#ifdef _OPENMP
#include <omp.h>
#endif

struct VmParams {
  double mu;     // location, 2 atan(theta1)
  double kappa;  // concentration, exp(theta2)
};

inline VmParams vm_transform(const double *theta) {
  return VmParams{2.0 * std::atan(theta[0]), std::exp(theta[1])};
}

// The block [begin, end) of thread t in a team of T over n indices: the first
// n mod T threads take one index more, as OpenMP's unchunked static schedule.
struct Block {
  int begin;
  int end;
};

inline Block static_block(int n, int T, int t) {
  int q = n / T, r = n % T;
  if (t < r) return Block{t * (q + 1), t * (q + 1) + q + 1};
  int begin = t * q + r;
  return Block{begin, begin + q};
}

// Runs body(begin, end) once on every thread of one parallel region, each
// thread on its own static block. `threads` must already be capped
// (kernel_threads). The calling thread's OpenMP thread count is left at 1.
template <class Body>
inline void parallel_blocks(int n, int threads, Body &&body) {
#ifdef _OPENMP
  omp_set_num_threads(threads);
#pragma omp parallel
  {
    Block b = static_block(n, omp_get_num_threads(), omp_get_thread_num());
    body(b.begin, b.end);
  }
  omp_set_num_threads(1);
#else
  (void)threads;
  body(0, n);
#endif
}

#endif
