// The permutation kernel of the k-sample rank statistics: the statistics of
// small labellings worked out by hand, the same replicates for every team
// size and chunking, and shuffles that are uniform over the arrangements.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "kern_permute.h"

using namespace vanomir;

namespace {

PermData u2_data(const std::vector<int> &label, const double *n,
                 const std::vector<int> &ties) {
  return PermData{label.data(), static_cast<Index>(label.size()), 2, n,
                  ties.data(), static_cast<Index>(ties.size()), nullptr, nullptr};
}

std::vector<double> run(const PermData &d, PermStatistic s, int B,
                        std::int64_t first, int threads) {
  std::vector<int> scratch(static_cast<std::size_t>(threads) * d.N);
  std::vector<double> sums(static_cast<std::size_t>(threads + 1) * 2 * d.k);
  std::vector<double> out(B + 1);
  EXPECT_FALSE(permutation_statistics(d, s, B, first, 12345u, threads,
                                      scratch.data(), sums.data(), out.data(),
                                      Poll{}));
  return out;
}

}  // namespace

TEST(Permutation, WatsonU2ByHand) {
  // Labels A A B B, no ties: d = 1/2, 1, 1/2, 0; sum d = 2, sum d^2 = 3/2;
  // U2 = (4 / 16) (3/2 - 4/4) = 1/8.
  const double n[] = {2, 2};
  std::vector<int> lab = {0, 0, 1, 1}, ties = {1, 1, 1, 1};
  double sums[4];
  EXPECT_DOUBLE_EQ(permutation_statistic(u2_data(lab, n, ties),
                                         PermStatistic::WatsonU2, lab.data(), sums),
                   0.125);
  // Alternating A B A B: d = 1/2, 0, 1/2, 0, U2 = (1/4)(1/2 - 1/4) = 1/16.
  std::vector<int> alt = {0, 1, 0, 1};
  EXPECT_DOUBLE_EQ(permutation_statistic(u2_data(alt, n, ties),
                                         PermStatistic::WatsonU2, alt.data(), sums),
                   0.0625);
  // All four tied: one step to d = 0, U2 = 0.
  std::vector<int> one = {4};
  EXPECT_DOUBLE_EQ(permutation_statistic(u2_data(lab, n, one),
                                         PermStatistic::WatsonU2, lab.data(), sums),
                   0.0);
}

TEST(Permutation, UniformScoresByHand) {
  // Two groups of 2 at scores 0, pi / 2 (group 0) and pi, 3 pi / 2 (group 1):
  // C = 1, S = 1 and C = -1, S = -1, W = 2 (2 / 2 + 2 / 2) = 4.
  const double n[] = {2, 2};
  std::vector<int> lab = {0, 0, 1, 1};
  const double cs[] = {1, 0, -1, 0}, sn[] = {0, 1, 0, -1};
  const PermData d{lab.data(), 4, 2, n, nullptr, 0, cs, sn};
  double sums[4];
  EXPECT_NEAR(permutation_statistic(d, PermStatistic::UniformScores, lab.data(), sums),
              4.0, 1e-15);
}

TEST(Permutation, SameReplicatesForEveryTeamAndChunking) {
  std::vector<int> lab;
  std::vector<int> ties;
  for (int i = 0; i < 500; ++i) {
    lab.push_back(i % 3 == 0 ? 0 : 1);
    ties.push_back(1);
  }
  double n[2] = {0, 0};
  for (int v : lab) n[v] += 1;
  const PermData d = u2_data(lab, n, ties);
  const std::vector<double> one = run(d, PermStatistic::WatsonU2, 40, 0, 1);
  const std::vector<double> four = run(d, PermStatistic::WatsonU2, 40, 0, 4);
  EXPECT_EQ(one, four);
  // Replicates 26 .. 40 as a chunk of their own.
  const std::vector<double> tail = run(d, PermStatistic::WatsonU2, 15, 25, 3);
  for (int r = 1; r <= 15; ++r) EXPECT_EQ(tail[r], one[25 + r]);
}

TEST(Permutation, ShufflesAreUniformOverArrangements) {
  // Four positions, two of each group: 6 arrangements, whose U2 takes the
  // value 1/8 for the 4 with the groups in runs (AABB, ABBA, BBAA, BAAB)
  // and 1/16 for the 2 alternating ones.
  const double n[] = {2, 2};
  std::vector<int> lab = {0, 0, 1, 1}, ties = {1, 1, 1, 1};
  const int B = 60000;
  const std::vector<double> out = run(u2_data(lab, n, ties), PermStatistic::WatsonU2,
                                      B, 0, 2);
  int runs = 0, alternating = 0;
  for (int r = 1; r <= B; ++r) {
    if (out[r] == 0.125) ++runs;
    else if (out[r] == 0.0625) ++alternating;
  }
  EXPECT_EQ(runs + alternating, B);
  // 2/3 of the replicates, within 5 standard errors.
  EXPECT_NEAR(runs / double(B), 2.0 / 3.0, 5 * std::sqrt(2.0 / 9.0 / B));
}
