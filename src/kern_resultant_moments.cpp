/*
 * Accumulates per-group weighted sums of cos y, sin y, cos 2y and sin 2y over fixed blocks of
 * angles. Each block has its own row of ngroups + 1 slots, so threads share no accumulator. Once
 * the pass completes, the rows are merged into the totals in block order. The block size must come
 * from the same function that sized the caller's slots.
 */
#include "kern_resultant_moments.h"

#include <cfloat>
#include <new>

#include "frame_team.h"
#include "simd_kernels.h"

namespace vanomir {

namespace {

// Angles whose cosines and sines go through the vector routines together.
constexpr int kChunk = 256;

// The slots of all blocks stay within this many bytes.
constexpr double kSlotBytes = 16.0 * 1024 * 1024;

}  // namespace

Index moment_block_size(Index n, int ngroups) {
  Index blocks = block_count(n, stack_block_size(n));
  const double per_block = (static_cast<double>(ngroups) + 1.0) * sizeof(MomentSums);
  const double by_memory = kSlotBytes / per_block;
  if (static_cast<double>(blocks) > by_memory)
    blocks = by_memory < 1.0 ? 1 : static_cast<Index>(by_memory);
  if (blocks < 1) blocks = 1;
  // Rounds up, so the block count never exceeds blocks: n = 10 with blocks = 4 gives 9 / 4 + 1 =
  // 3, hence blocks of 3, 3, 3 and 1. Without the n <= 0 case, n = 0 would give a block size of 0.
  return n <= 0 ? 1 : (n - 1) / blocks + 1;
}

Index moment_slots(Index n, int ngroups) {
  return block_count(n, moment_block_size(n, ngroups)) * (static_cast<Index>(ngroups) + 1);
}

bool vm_moment_sums(const double *y, const double *w, const int *group, Index n, int ngroups,
                    int threads, MomentSums *slots, MomentSums *totals, Index *bad_group,
                    Poll poll) {
  const VecKernels &k = vec_kernels();
  const Index width = static_cast<Index>(ngroups) + 1;
  const Index block = moment_block_size(n, ngroups);
  const Index blocks = block_count(n, block);
  const bool stopped = parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        MomentSums *acc = slots + b * width;
        // Only the call that starts block b constructs its row; constructing it again further into
        // the block would wipe sums already gathered.
        if (begin == b * block)
          for (Index g = 0; g < width; ++g) new (acc + g) MomentSums();
        alignas(64) double c[kChunk], s[kChunk];
        for (Index i = begin; i < end; i += kChunk) {
          const int m = end - i < kChunk ? static_cast<int>(end - i) : kChunk;
          k.cos_sin_each(y + i, m, c, s);
          for (int j = 0; j < m; ++j) {
            const int g = group ? group[i + j] : 1;
            if (g < 1 || g > ngroups) {
              ++acc[ngroups].r.count;
              continue;
            }
            MomentSums &a = acc[g - 1];
            double wj = 1.0;
            if (w) {
              wj = w[i + j];
              // Written as a negation so that NaN fails too. The test precedes the NaN test on the
              // angle, so a bad weight is counted even when its angle is dropped.
              if (!(wj >= 0.0 && wj <= DBL_MAX)) {
                ++a.r.bad_weight;
                wj = 0.0;
              }
            }
            const double yj = y[i + j];
            if (yj != yj) {
              if (a.r.first_missing < 0) a.r.first_missing = i + j;
              ++a.r.missing;
              continue;
            }
            ++a.r.count;
            if (yj < a.r.lo) a.r.lo = yj;
            if (yj > a.r.hi) a.r.hi = yj;
            // Once distinct is set, note_angle can change nothing more, so the call is skipped.
            if (wj > 0.0 && !a.r.distinct) a.r.note_angle(yj);
            const double cj = c[j], sj = s[j];
            // cos 2y = (c - s)(c + s) and sin 2y = 2 c s: a few ulp, with no
            // second call of the vector routines.
            const double c2 = (cj - sj) * (cj + sj), s2 = 2.0 * cj * sj;
            if (w) {
              a.r.w.add(wj);
              a.r.c.add(cj * wj);
              a.r.s.add(sj * wj);
              a.c2.add(c2 * wj);
              a.s2.add(s2 * wj);
            } else {
              a.r.c.add(cj);
              a.r.s.add(sj);
              a.c2.add(c2);
              a.s2.add(s2);
            }
          }
        }
      },
      poll);
  // Leaves before reading the slots, as some rows may not have been constructed.
  if (stopped) return true;
  *bad_group = 0;
  for (Index g = 0; g < ngroups; ++g) new (totals + g) MomentSums();
  // Ascending order matters: combine treats its argument as the later angles, which settles first
  // and first_missing.
  for (Index b = 0; b < blocks; ++b) {
    const MomentSums *acc = slots + b * width;
    for (Index g = 0; g < ngroups; ++g) totals[g].combine(acc[g]);
    *bad_group += acc[ngroups].r.count;
  }
  return false;
}

}  // namespace vanomir
