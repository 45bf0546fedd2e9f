// The kernel frame's deterministic reduction: the same bits for every thread
// count, every observation in exactly one block, the stop flag, and the
// caller's thread setting handed back.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "frame_team.h"
#include "frame_threads.h"

#ifdef _OPENMP
#include <omp.h>
#endif

using namespace vanomir;

namespace {

// Values of wildly different sizes and both signs, so that any change of the
// order of additions changes the rounded sum.
std::vector<double> awkward(Index n) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double &v : x) v = u(gen) * std::ldexp(1.0, static_cast<int>(gen() % 60) - 30);
  return x;
}

struct Slot {
  CompensatedSum s;
  double plain = 0.0;
  Index count = 0;
  void combine(const Slot &o) {
    s.combine(o.s);
    plain += o.plain;
    count += o.count;
  }
};

Slot reduce(const std::vector<double> &x, Index block, int threads) {
  const Index n = static_cast<Index>(x.size());
  std::vector<Slot> slots(static_cast<std::size_t>(block_count(n, block)));
  const bool stopped = reduce_blocks(
      n, block, threads, slots.data(),
      [&](Index begin, Index end, Slot &acc) {
        for (Index i = begin; i < end; ++i) {
          acc.s.add(x[i]);
          acc.plain += x[i];
        }
        acc.count += end - begin;
      },
      Poll{});
  EXPECT_FALSE(stopped);
  Slot total;
  combine_in_order(slots.data(), static_cast<Index>(slots.size()), total);
  return total;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(KernelFrame, ReductionsHaveTheSameBitsForEveryThreadCount) {
  // Sizes at and around block and chunk boundaries, and one of many blocks.
  const Index sizes[] = {0,
                         1,
                         kReduceBlock - 1,
                         kReduceBlock,
                         kReduceBlock + 1,
                         3 * kReduceBlock + 17,
                         kPollChunk + 5,
                         40 * kReduceBlock + 3};
  for (Index n : sizes) {
    const std::vector<double> x = awkward(n);
    for (Index block : {kReduceBlock, Index(1000), kPollChunk * 2 + 64}) {
      const Slot one = reduce(x, block, 1);
      EXPECT_EQ(one.count, n);
      for (int threads : {2, 3, 7}) {
        const Slot t = reduce(x, block, threads);
        EXPECT_EQ(t.count, n) << "n " << n << ", block " << block;
        EXPECT_TRUE(same_bits(t.s.sum, one.s.sum) && same_bits(t.s.comp, one.s.comp) &&
                    same_bits(t.plain, one.plain))
            << "n " << n << ", block " << block << ", threads " << threads;
      }
    }
  }
}

TEST(KernelFrame, EveryIndexIsVisitedOnceInChunksThatNeverCrossABlock) {
  const Index n = 5 * kPollChunk + 123, block = 2 * kPollChunk + 64;
  for (int threads : {1, 2, 3, 7}) {
    std::vector<int> hits(static_cast<std::size_t>(n), 0);
    std::vector<int> bad(static_cast<std::size_t>(block_count(n, block)), 0);
    parallel_block_for(
        n, block, threads,
        [&](Index b, Index begin, Index end) {
          // Each block's chunks are visited by one thread, so its counter is
          // not shared.
          if (begin < b * block || end > (b + 1) * block || end - begin > kPollChunk ||
              begin >= end)
            ++bad[b];
          for (Index i = begin; i < end; ++i) ++hits[i];
        },
        Poll{});
    for (int v : bad) EXPECT_EQ(v, 0);
    Index wrong = 0;
    for (int h : hits) wrong += h != 1;
    EXPECT_EQ(wrong, 0) << "threads " << threads;
  }
}

TEST(KernelFrame, CompensatedSumRecoversWhatAPlainSumLoses) {
  // 1 + many tiny terms - 1: a plain sum keeps none of the tiny terms.
  const int m = 100000;
  CompensatedSum s, part1, part2;
  double plain = 1.0;
  s.add(1.0);
  part1.add(1.0);
  for (int i = 0; i < m; ++i) {
    s.add(1e-17);
    (i < m / 2 ? part1 : part2).add(1e-17);
    plain += 1e-17;
  }
  s.add(-1.0);
  part2.add(-1.0);
  part1.combine(part2);
  EXPECT_EQ(plain - 1.0, 0.0);
  EXPECT_NEAR(s.value(), m * 1e-17, 1e-12 * m * 1e-17);
  EXPECT_NEAR(part1.value(), m * 1e-17, 1e-12 * m * 1e-17);
}

TEST(KernelFrame, PollStopsTheWorkOnEveryThread) {
  const Index n = 64 * kPollChunk;
  for (int threads : {1, 2, 3}) {
    std::vector<char> done(static_cast<std::size_t>(block_count(n, kPollChunk)), 0);
    int polls = 0;
    auto second = [&] { return ++polls == 2; };
    const bool stopped = parallel_block_for(
        n, kPollChunk, threads,
        [&](Index b, Index, Index) {
          // Slow chunks, so that the other threads are still at work when
          // the master's second poll raises the flag.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          done[b] = 1;
        },
        poll_calling(second));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(polls, 2);
    int count = 0;
    for (char d : done) count += d;
    // The master did two chunks; each other thread at most the chunks it had
    // begun when the flag went up, far fewer than all of them.
    EXPECT_GE(count, 2);
    EXPECT_LT(count, static_cast<int>(done.size()));
  }
  int polls = 0;
  auto never = [&] { return ++polls > 1000000; };
  EXPECT_FALSE(parallel_block_for(
      n, kReduceBlock, 2, [](Index, Index, Index) {}, poll_calling(never)));
  EXPECT_GT(polls, 0);
}

#ifdef _OPENMP
// Every helper runs its team at the size it is given and hands the caller's
// own setting back; the routines of the first release then leave one thread
// through leave_default_team_at_one().
TEST(KernelFrame, TheTeamHasTheSizeAskedAndTheCallersSettingIsKept) {
  std::vector<double> slot(block_count(100000, kReduceBlock));
  for (int caller : {1, 3, 4}) {
    omp_set_num_threads(caller);
    std::atomic<int> seen{0};
    parallel_blocks(100000, 2, [&](Index, Index) { seen = omp_get_num_threads(); });
    EXPECT_EQ(seen.load(), 2);
    EXPECT_EQ(omp_get_max_threads(), caller);
    reduce_blocks(
        100000, kReduceBlock, 2, slot.data(),
        [&](Index, Index, double &) { seen = omp_get_num_threads(); }, Poll{});
    EXPECT_EQ(seen.load(), 2);
    EXPECT_EQ(omp_get_max_threads(), caller);
    // A team of one is the calling thread, outside any region.
    parallel_blocks(10, 1, [&](Index, Index) { seen = omp_in_parallel() ? -1 : 1; });
    EXPECT_EQ(seen.load(), 1);
    EXPECT_EQ(omp_get_max_threads(), caller);
    leave_default_team_at_one();
    EXPECT_EQ(omp_get_max_threads(), 1);
  }
}
#endif

TEST(KernelFrame, IndicesBeyondTheIntRangeAreCoveredExactly) {
  // 2^32 + 7 indices (no memory is touched): each block's chunks must tile it
  // without an int overflow anywhere in the index arithmetic.
  const Index n = (Index(1) << 32) + 7;
  const Index block = stack_block_size(n);
  EXPECT_LE(block_count(n, block), kStackBlocks);
  std::vector<Index> covered(static_cast<std::size_t>(block_count(n, block)), 0);
  std::vector<Index> last(covered.size(), -1);
  for (int threads : {1, 3}) {
    std::fill(covered.begin(), covered.end(), 0);
    std::fill(last.begin(), last.end(), -1);
    parallel_block_for(
        n, block, threads,
        [&](Index b, Index begin, Index end) {
          if (last[b] >= 0 && begin != last[b]) covered[b] = -(Index(1) << 40);
          covered[b] += end - begin;
          last[b] = end;
        },
        Poll{});
    Index total = 0;
    for (Index c : covered) total += c;
    EXPECT_EQ(total, n) << "threads " << threads;
    EXPECT_EQ(last.back(), n);
  }
}

// The one thread policy: the small-input throttle, the floor of one thread
// for any count below 1 (R's NA is INT_MIN), and the cap at the processors.
TEST(ThreadPolicy, SmallInputsAndBadCountsGetOneThreadLargeCountsAreCapped) {
  struct Case {
    int requested;
    Index n;
    int want;  // 0: min(requested, processors), at least 1
  };
  const Case cases[] = {
      {4, 0, 1},
      {4, kSingleThreadBelow - 1, 1},
      {1, Index(1) << 40, 1},
      {0, Index(1) << 40, 1},
      {-3, 100000, 1},
      {std::numeric_limits<int>::min(), 100000, 1},
      {2, kSingleThreadBelow, 0},
      {1 << 30, (Index(1) << 32) + 7, 0},
  };
#ifdef _OPENMP
  const int procs = omp_get_num_procs();
#else
  const int procs = 1;
#endif
  for (const Case &c : cases) {
    const int want = c.want ? c.want : std::max(1, std::min(c.requested, procs));
    EXPECT_EQ(team_threads(c.requested, c.n), want) << c.requested << " " << c.n;
  }
}

// Argument lengths beyond the int range are compared as they are: a
// truncation to int (2^32 + 7 reads as 7) would turn "recycle" into "each"
// or into an error.
TEST(ThreadPolicy, RecyclingRuleReadsLongLengths) {
  const Index big = (Index(1) << 32) + 7, huge = Index(1) << 52;
  struct Case {
    Index len, n;
    Recycle want;
  };
  const Case cases[] = {
      {1, big, Recycle::One},      {big, big, Recycle::Each},
      {huge, big, Recycle::Each},  {7, big, Recycle::Invalid},
      {big - 1, big, Recycle::Invalid}, {0, 0, Recycle::Each},
      {5, 0, Recycle::Each},       {1, 1, Recycle::Each},
      {0, 3, Recycle::Invalid},
  };
  for (const Case &c : cases)
    EXPECT_EQ(recycle_rule(c.len, c.n), c.want) << c.len << " " << c.n;
}
