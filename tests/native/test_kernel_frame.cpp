// The kernel frame leaves the calling thread's OpenMP thread count at 1
// after a region of several threads, so that code run after a kernel (R's own
// OpenMP use included) does not inherit the kernel's team size.
#include <gtest/gtest.h>

#include <atomic>

#include "kernel_frame.h"

#ifdef _OPENMP
TEST(KernelFrame, ThreadCountIsSetBackToOneAfterARegion) {
  omp_set_num_threads(3);
  std::atomic<int> seen{0}, covered{0};
  parallel_blocks(1000, 2, [&](int begin, int end) {
    seen.fetch_add(1);
    covered.fetch_add(end - begin);
  });
  EXPECT_EQ(covered.load(), 1000);
  EXPECT_GE(seen.load(), 1);
  EXPECT_EQ(omp_get_max_threads(), 1);
}
#else
TEST(KernelFrame, ThreadCountIsSetBackToOneAfterARegion) {
  GTEST_SKIP() << "built without OpenMP";
}
#endif
