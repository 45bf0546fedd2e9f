// The per-observation frame with a poll: each thread's block in pieces, the
// stop flag seen by every thread, and the same results as without a poll.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "frame_team.h"

#ifdef _OPENMP
#include <omp.h>
#endif

TEST(PolledBlocks, CoversEveryIndexOnceWhenNotStopped) {
  const Index n = 5 * kPollEach + 123;
  for (int threads : {1, 2, 3}) {
    std::vector<int> seen(static_cast<std::size_t>(n), 0);
    int polls = 0;
    const bool stopped = parallel_blocks_polled(
        n, threads,
        [&](Index begin, Index end) {
          EXPECT_LE(end - begin, kPollEach);
          for (Index i = begin; i < end; ++i) ++seen[i];
        },
        [&] { ++polls; return false; });
    EXPECT_FALSE(stopped);
    EXPECT_GT(polls, 0);
    for (Index i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << i;
  }
}

TEST(PolledBlocks, PollStopsEveryThreadEarly) {
  const Index n = 200 * kPollEach;
  for (int threads : {1, 2, 3}) {
    std::vector<char> done(200, 0);
    int polls = 0;
    const bool stopped = parallel_blocks_polled(
        n, threads,
        [&](Index begin, Index) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          done[begin / kPollEach] = 1;
        },
        [&] { return ++polls == 3; });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(polls, 3);
    int count = 0;
    for (char d : done) count += d;
    EXPECT_GE(count, 3);
    EXPECT_LT(count, 100);
#ifdef _OPENMP
    EXPECT_EQ(omp_get_max_threads(), 1);
#endif
  }
}
