/*
 * Computes one of two k-sample statistics for the labels as given, then for B shuffles of them
 * spread over a thread team. Each team member copies the labels into its own stretch of scratch,
 * shuffles them with a generator keyed by the replicate's number and writes the result to that
 * replicate's place in out. The statistic of the given labels comes before the team starts, since
 * it borrows the first member's part of sums.
 */
#include "kern_permute.h"

#include <atomic>
#include <cstring>

#include "dist_rng_streams.h"
#include "frame_team.h"

namespace vanomir {

namespace {

// A uniform integer in [0, m), 1 <= m < 2^32, without bias: Lemire's
// multiply-and-reject on the upper 32 bits of the generator's words (the
// strong bits of xoshiro256+).
inline std::uint32_t below(BlockGenerator &g, std::uint32_t m) {
  std::uint64_t p = (g() >> 32) * std::uint64_t(m);
  std::uint32_t low = static_cast<std::uint32_t>(p);
  if (low < m) {
    // This is 2^32 mod m, the number of low words to reject so that every result is equally
    // likely: for m = 3 it is 1, so only low = 0 is drawn again. As it is below m, a low of m or
    // more passes without the division.
    const std::uint32_t floor = static_cast<std::uint32_t>(0u - m) % m;
    while (low < floor) {
      p = (g() >> 32) * std::uint64_t(m);
      low = static_cast<std::uint32_t>(p);
    }
  }
  return static_cast<std::uint32_t>(p >> 32);
}

double watson_u2(const PermData &d, const int *label) {
  const double n1 = d.group_n[0], n2 = d.group_n[1];
  const double N = static_cast<double>(d.N);
  double i1 = 0, i2 = 0, s1 = 0, s2 = 0;
  Index pos = 0;
  for (Index g = 0; g < d.n_ties; ++g) {
    const int t = d.tie_size[g];
    for (int j = 0; j < t; ++j, ++pos) {
      if (label[pos] == 0) i1 += 1; else i2 += 1;
    }
    // The difference of the two empirical distribution functions after the
    // tie group, weighted by its size.
    const double diff = i1 / n1 - i2 / n2;
    s1 += t * diff;
    s2 += t * diff * diff;
  }
  // With one observation per group and labels 0, 1, diff is 1 and then 0, so s1 = s2 = 1 and the
  // result is 1/4 * (1 - 1/2) = 0.125.
  return n1 * n2 / (N * N) * (s2 - s1 * s1 / N);
}

double uniform_scores(const PermData &d, const int *label, double *sums) {
  const int k = d.k;
  for (int i = 0; i < 2 * k; ++i) sums[i] = 0;
  for (Index p = 0; p < d.N; ++p) {
    const int g = label[p];
    sums[2 * g] += d.cs[p];
    sums[2 * g + 1] += d.sn[p];
  }
  double w = 0;
  for (int i = 0; i < k; ++i) {
    w += (sums[2 * i] * sums[2 * i] + sums[2 * i + 1] * sums[2 * i + 1]) /
         d.group_n[i];
  }
  return 2 * w;
}

}  // namespace

double permutation_statistic(const PermData &d, PermStatistic stat,
                             const int *label, double *sums) {
  return stat == PermStatistic::WatsonU2 ? watson_u2(d, label)
                                         : uniform_scores(d, label, sums);
}

bool permutation_statistics(const PermData &d, PermStatistic stat, int B,
                            std::int64_t first, std::uint64_t seed, int threads, int *scratch,
                            double *sums, double *out, Poll poll) {
  out[0] = permutation_statistic(d, stat, d.label, sums);
  if (B < 1) return false;
  // Replicates between two polls: about kPollChunk positions of work.
  const Index per_poll = d.N >= kPollChunk ? 1 : kPollChunk / d.N;
  std::atomic<bool> stop{false};
  const int team = B < threads ? B : threads;
  run_team(team, [&](int t, int T) {
    const Block r = static_block(B, T, t);
    int *lab = scratch + static_cast<Index>(t) * d.N;
    double *s = sums + 2 * static_cast<Index>(d.k) * t;
    Index since = 0;
    for (Index b = r.begin; b < r.end; ++b) {
      if (stop.load(std::memory_order_relaxed)) return;
      // Start from the given labels, not the last shuffle, or a replicate would depend on which
      // ones this thread ran before.
      std::memcpy(lab, d.label, sizeof(int) * static_cast<std::size_t>(d.N));
      BlockGenerator g = block_generator(seed, static_cast<std::uint64_t>(first + b + 1));
      for (Index i = d.N - 1; i > 0; --i) {
        const Index j = static_cast<Index>(below(g, static_cast<std::uint32_t>(i + 1)));
        const int tmp = lab[i];
        lab[i] = lab[j];
        lab[j] = tmp;
      }
      out[b + 1] = permutation_statistic(d, stat, lab, s);
      // Only member 0 polls; the others see the flag before their next replicate. After a stop,
      // the entries of out not yet reached stay unwritten.
      if (t == 0 && ++since >= per_poll) {
        since = 0;
        if (poll()) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  });
  return stop.load();
}

}  // namespace vanomir
