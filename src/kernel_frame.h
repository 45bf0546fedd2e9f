// The frame both von Mises kernels run in: the parameter transform, the
// static partition of the observations and the one parallel region per call.
// Free of R types so that native tests and benchmarks can drive the kernels.
#ifndef VANOMIR_KERNEL_FRAME_H
#define VANOMIR_KERNEL_FRAME_H

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
  if (threads <= 1) {
    // A team of one is the calling thread: skip the region's start-up, which
    // is most of a small call's cost.
    omp_set_num_threads(1);
    body(0, n);
    return;
  }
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

// A large result is fresh memory from the system: every 4 KiB page of it
// faults when first written, which costs more than the kernel's arithmetic.
// Asking for transparent huge pages over the whole 2 MiB pages inside it cuts
// the faults 512-fold where the system grants them on request. Only a hint:
// if it fails, nothing changes. The caller owns [p, p + bytes).
inline void advise_huge_pages(double *p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t huge = std::uintptr_t(1) << 21;
  if (bytes < 2 * huge) return;
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = (a + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (a + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

#endif

