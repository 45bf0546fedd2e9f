// The per-observation frame with a poll: each thread's block in pieces, the
// stop flag seen by every thread, and the same results as without a poll.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "dist_edf_stats.h"
#include "frame_team.h"
#include "kern_density_recycled.h"
#include "kern_mix_estep.h"

#ifdef _OPENMP
#include <omp.h>
#endif

using namespace vanomir;

TEST(PolledBlocks, CoversEveryIndexOnceWhenNotStopped) {
  // Not a whole number of chunks, so at least one piece has to be shorter than kPollChunk.
  const Index n = 5 * kPollChunk + 123;
  for (int threads : {1, 2, 3}) {
    std::vector<int> seen(static_cast<std::size_t>(n), 0);
    int polls = 0;
    // Returning false means carry on. The counter is a plain int, so the test relies on the poll
    // never running in two threads at once.
    auto count_polls = [&] { ++polls; return false; };
    const bool stopped = parallel_blocks(
        n, threads,
        [&](Index begin, Index end) {
          EXPECT_LE(end - begin, kPollChunk);
          // No lock is needed as long as the pieces are disjoint; an overlap would show as a count
          // of 2 and a gap as 0.
          for (Index i = begin; i < end; ++i) ++seen[i];
        },
        poll_calling(count_polls));
    EXPECT_FALSE(stopped);
    EXPECT_GT(polls, 0);
    for (Index i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1) << i;
  }
}

TEST(PolledBlocks, PollStopsEveryThreadEarly) {
  const Index n = 200 * kPollChunk;
  for (int threads : {1, 2, 3}) {
    // One flag for each of the 200 chunks, as char and not bool: vector<bool> packs its entries
    // into shared words, which threads could not write independently.
    std::vector<char> done(200, 0);
    int polls = 0;
    // True on the third call only, so the check that polls is still 3 also shows that nobody polls
    // again after the stop.
    auto third = [&] { return ++polls == 3; };
#ifdef _OPENMP
    // Differs from each team size tried here (1, 2, 3), so a team size left behind as the caller's
    // setting would show in the check below.
    omp_set_num_threads(5);
#endif
    const bool stopped = parallel_blocks(
        n, threads,
        [&](Index begin, Index) {
          // Makes each piece slow enough for the stop to reach the other threads before they have
          // run through their blocks.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          done[begin / kPollChunk] = 1;
        },
        poll_calling(third));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(polls, 3);
    int count = 0;
    for (char d : done) count += d;
    // At least one piece must have run for each of the three polls, yet fewer than half of the 200
    // chunks.
    EXPECT_GE(count, 3);
    EXPECT_LT(count, 100);
#ifdef _OPENMP
    // Stopped or not, the caller's setting is what it was.
    EXPECT_EQ(omp_get_max_threads(), 5);
#endif
  }
}

// The passes that poll through the frame's helpers without a reduction of
// their own: a poll that stops at once stops each of them, and one that
// never stops leaves the result bit for bit as without a poll.
TEST(PolledBlocks, EveryPassStopsOnItsPollAndIsUnchangedByOneThatNeverStops) {
  const Index n = 4 * kPollChunk;
  std::vector<double> angle(static_cast<std::size_t>(n)), cy(angle.size()), sy(angle.size());
  for (Index i = 0; i < n; ++i) {
    // Fixed angles from -3 up to about 3.28, the same on every run.
    angle[i] = std::fmod(0.37 * static_cast<double>(i), 6.283185307179586) - 3.0;
    cy[i] = std::cos(angle[i]);
    sy[i] = std::sin(angle[i]);
  }
  const double mu1[] = {0.4}, kappa1[] = {2.5}, log_i0e[] = {-1.3};
  const double b[] = {-2.1, -1.7}, kap[] = {3.0, 0.5}, cmu[] = {1.0, 0.0}, smu[] = {0.0, 1.0};
  const MixParams mix{2, b, kap, cmu, smu};
  // The edf pass reads the angles as a matrix of 64 rows, one sample per column; the integer
  // division keeps rows * cols within n.
  const int rows = 64, cols = static_cast<int>(n / rows);
  std::vector<double> mus(static_cast<std::size_t>(cols), 0.2), kappas(mus.size(), 1.5);
  std::vector<double> u(angle.size()), sorted(angle.size());
  std::vector<int> count(static_cast<std::size_t>((rows + 1) * cols));
  // Each pass: stopped or not, and its result.
  struct Pass {
    const char *name;
    // Returns true if the pass was stopped. Each entry sizes out itself and turns its kernel's own
    // status into this bool, so one loop can check them all.
    std::function<bool(Poll, std::vector<double> &)> run;
  };
  const Pass passes[] = {
      {"density_recycled",
       [&](Poll poll, std::vector<double> &out) {
         out.assign(angle.size(), 0.0);
         return vanomir::vm_density_recycled(n, angle.data(), n, mu1, 1, kappa1, log_i0e, 1,
                                             false, 2, out.data(), poll);
       }},
      {"mix_estep_sums",
       [&](Poll poll, std::vector<double> &out) {
         out.assign(7, 0.0);
         return mix_estep_sums(cy.data(), sy.data(), nullptr, n, mix, 2, out.data(), poll) ==
                MixStatus::Stopped;
       }},
      {"mix_estep_posterior",
       [&](Poll poll, std::vector<double> &out) {
         out.assign(2 * angle.size(), 0.0);
         return mix_estep_posterior(cy.data(), sy.data(), n, mix, 2, out.data(), poll) ==
                MixStatus::Stopped;
       }},
      {"edf_statistic_columns",
       [&](Poll poll, std::vector<double> &out) {
         out.assign(static_cast<std::size_t>(cols), 0.0);
         // u, sorted and count are the same buffers in all three runs, so the result must not
         // depend on what an earlier run left in them.
         return edf_statistic_columns(angle.data(), rows, cols, mus.data(), kappas.data(),
                                      EdfStatistic::Watson, u.data(), sorted.data(), count.data(),
                                      out.data(), 2, poll);
       }},
  };
  for (const Pass &p : passes) {
    std::vector<double> plain, polled, stopped_out;
    EXPECT_FALSE(p.run(Poll{}, plain)) << p.name;
    int polls = 0;
    auto never = [&] { ++polls; return false; };
    EXPECT_FALSE(p.run(poll_calling(never), polled)) << p.name;
    // Without this, a pass that ignored its poll would still match the plain result.
    EXPECT_GT(polls, 0) << p.name;
    // Compares bits, so even 0.0 against -0.0 would count as a change.
    EXPECT_EQ(0, std::memcmp(plain.data(), polled.data(), plain.size() * sizeof(double)))
        << p.name;
    int stops = 0;
    auto at_once = [&] { ++stops; return true; };
    EXPECT_TRUE(p.run(poll_calling(at_once), stopped_out)) << p.name;
    EXPECT_EQ(stops, 1) << p.name;
  }
}
