// Permutation distributions of rank statistics of k samples: the labels of
// the pooled, sorted sample are shuffled and the statistic recomputed, once
// per replicate.
#ifndef VANOMIR_KERN_PERMUTE_H
#define VANOMIR_KERN_PERMUTE_H

#include <cstdint>

#include "frame_index.h"

namespace vanomir {

enum class PermStatistic {
  // Watson's two-sample U2 over the tie groups of the pooled sample.
  WatsonU2 = 0,
  // The uniform-scores W: 2 sum_i (C_i^2 + S_i^2) / n_i over the groups.
  UniformScores = 1
};

struct PermData {
  // The group (0 .. k - 1) of each position of the pooled sample in sorted
  // order; N positions.
  const int *label;
  Index N;
  int k;
  // Sizes of the k groups.
  const double *group_n;
  // WatsonU2: the sizes of the consecutive tie groups (n_ties of them,
  // summing to N).
  const int *tie_size;
  Index n_ties;
  // UniformScores: cos and sin of each position's score angle.
  const double *cs;
  const double *sn;
};

// out[0]: the statistic of the labels as given; out[1 .. B]: that of
// replicates first + 1 .. first + B, replicate r's labels a Fisher-Yates
// shuffle driven by its own generator, block_generator(seed, r) (a caller
// may run the replicates in chunks). So every replicate is the same
// whichever thread runs it. scratch: threads * N ints, sums: threads * 2k
// doubles, owned by the caller (nothing is allocated inside the team).
// Returns true if poll stopped the work.
bool permutation_statistics(const PermData &d, PermStatistic stat, int B,
                            std::int64_t first, std::uint64_t seed, int threads, int *scratch,
                            double *sums, double *out, Poll poll);

// The statistic of one labelling (no shuffle).
double permutation_statistic(const PermData &d, PermStatistic stat,
                             const int *label, double *sums);

}  // namespace vanomir

#endif
