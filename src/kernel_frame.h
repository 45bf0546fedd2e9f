// The frame both von Mises kernels run in: the parameter transform, the
// static partition of the observations and the one parallel region per call.
// Free of R types so that native tests and benchmarks can drive the kernels.
#ifndef VANOMIR_KERNEL_FRAME_H
#define VANOMIR_KERNEL_FRAME_H

#include <cmath>

#include "vecmath.h"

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

// The kernels walk their block in batches of kVecBatch observations; the
// last batch may hold fewer (m < kVecBatch) and is padded, so it goes through
// the same vector routines as the others.
inline int batch_size(int i, int end) {
  return end - i < kVecBatch ? end - i : kVecBatch;
}

// buf[j] = y[j] - mu for j < m, and 0 for the padding.
inline void centred_batch(const double *y, int m, double mu, double *buf) {
  if (m == kVecBatch) {  // the common case, with a loop of fixed length
#pragma omp simd
    for (int j = 0; j < kVecBatch; ++j) buf[j] = y[j] - mu;
    return;
  }
  for (int j = 0; j < m; ++j) buf[j] = y[j] - mu;
  for (int j = m; j < kVecBatch; ++j) buf[j] = 0.0;
}

// dst[j] = src[j] for j < m.
inline void store_batch(const double *src, int m, double *dst) {
  if (m == kVecBatch) {
#pragma omp simd
    for (int j = 0; j < kVecBatch; ++j) dst[j] = src[j];
    return;
  }
  for (int j = 0; j < m; ++j) dst[j] = src[j];
}

// Independent partial sums inside one thread: kSumLanes accumulators that the
// compiler can keep in vector registers instead of one long chain of
// dependent additions. Padding must be zeroed before it is accumulated.
constexpr int kSumLanes = 8;

inline void accumulate_batch(const double *v, double *acc) {
  for (int j = 0; j < kVecBatch; j += kSumLanes) {
#pragma omp simd
    for (int k = 0; k < kSumLanes; ++k) acc[k] += v[j + k];
  }
}

inline double fold_lanes(const double *acc) {
  double s = 0.0;
  for (int k = 0; k < kSumLanes; ++k) s += acc[k];
  return s;
}

#endif
