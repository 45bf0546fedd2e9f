/*
 * Sums the cosines and sines of angles, or their dispersion about reference angles, over a whole
 * sample or by group. The data are cut into blocks whose size depends on n and the number of
 * groups but not on the thread count. Threads fill each block's own slots, which are then combined
 * serially in block order, so that the rounding does not depend on which thread ran which block.
 * The caller owns slots and totals, and must size slots with the functions here for the same n,
 * ngroups and grouping. A pass that poll stops returns true, and its totals hold no result.
 */
#include "kern_resultant.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <new>

#include "frame_team.h"
#include "simd_kernels.h"
#include "kern_group_keys.h"

namespace vanomir {

namespace {

// Angles taken at a time by the grouped loops: their cosines and sines go
// through the vector routines together, then are scattered to the groups.
constexpr int kGroupChunk = 256;

// The grouped form's slots (blocks times groups) stay within this many
// bytes.
constexpr double kGroupedSlotBytes = 16.0 * 1024 * 1024;

// Group codes 1..ngroups, as given or looked up from the group values.
struct IntCodes {
  const int *code;
  int operator()(Index i) const { return code[i]; }
};

struct KeyedCodes {
  const double *value;
  const GroupKeyTable *table;
  int operator()(Index i) const { return table->find(value[i]); }
};

// The least and greatest non-NaN angle of the grouped pass, for the caller's
// units check: each block call folds its own extremes in once. Minimum and
// maximum are exact and order-free, so the result does not depend on which
// thread gets there first.
struct SharedRange {
  // If every angle is NaN these stay as set, so lo > hi tells that there was none.
  std::atomic<double> lo{HUGE_VAL};
  std::atomic<double> hi{-HUGE_VAL};

  void fold(double l, double h) {
    double cur = lo.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the loop ends as soon as another thread has stored a value
    // as low: with l = 0.5 and cur = 1, a concurrent store of 0.2 fails the exchange, and 0.5 <
    // 0.2 is then false.
    while (l < cur && !lo.compare_exchange_weak(cur, l, std::memory_order_relaxed)) {
    }
    cur = hi.load(std::memory_order_relaxed);
    while (h > cur && !hi.compare_exchange_weak(cur, h, std::memory_order_relaxed)) {
    }
  }
};

// The extremes of y[0, m) into lo and hi (NaN compares false and is skipped).
inline void chunk_range(const double *y, int m, double &lo, double &hi) {
  double l = lo, h = hi;
  for (int j = 0; j < m; ++j) {
    l = y[j] < l ? y[j] : l;
    h = y[j] > h ? y[j] : h;
  }
  lo = l;
  hi = h;
}

// The grouped pass: each block scatters its angles into its own slots (one
// per group, and one for invalid codes), which the totals combine in block
// order. The cosines and sines of a chunk go through the vector routines
// together first.
template <bool Weighted, class Codes>
bool grouped_resultant_as(const double *y, const double *w, Codes code, Index n, int ngroups,
                          Index block, int threads, ResultantSums *slots, SharedRange &range,
                          Poll poll) {
  const VecKernels &k = vec_kernels();
  const Index width = static_cast<Index>(ngroups) + 1;
  return parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        ResultantSums *acc = slots + b * width;
        // A block may arrive in several calls; only the one that starts it constructs the slots,
        // and later ones add to them.
        if (begin == b * block)
          for (Index g = 0; g < width; ++g) new (acc + g) ResultantSums();
        alignas(64) double c[kGroupChunk], s[kGroupChunk];
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (Index i = begin; i < end; i += kGroupChunk) {
          const int m = end - i < kGroupChunk ? static_cast<int>(end - i) : kGroupChunk;
          k.cos_sin_each(y + i, m, c, s);
          // The range takes in every non-NaN angle of the chunk, also those whose code or weight
          // is rejected below.
          chunk_range(y + i, m, lo, hi);
          for (int j = 0; j < m; ++j) {
            const int g = code(i + j);
            // Test the code before it indexes acc. Rejected observations are counted in the extra
            // last slot, which feeds bad_group.
            if (g < 1 || g > ngroups) {
              ++acc[ngroups].count;
              continue;
            }
            ResultantSums &a = acc[g - 1];
            double wj = 1.0;
            if (Weighted) {
              wj = w[i + j];
              // Written so that NaN fails too. A negative, NaN or infinite weight is counted and
              // then taken as 0; it is counted even when the angle turns out to be missing.
              if (!(wj >= 0.0 && wj <= DBL_MAX)) {
                ++a.bad_weight;
                wj = 0.0;
              }
            }
            const double yj = y[i + j];
            if (yj != yj) {
              ++a.missing;
              continue;
            }
            // An observation of weight 0 is counted, but the next test keeps it from deciding
            // whether the group's angles differ.
            ++a.count;
            // Once distinct, a group stays so.
            if (wj > 0.0 && !a.distinct) a.note_angle(yj);
            if (Weighted) {
              a.c.add(c[j] * wj);
              a.s.add(s[j] * wj);
              a.w.add(wj);
            } else {
              a.c.add(c[j]);
              a.s.add(s[j]);
            }
          }
        }
        range.fold(lo, hi);
      },
      poll);
}

// An unweighted group's sums in one cache line (ResultantSums, with the
// weights' fields, takes two): with thousands of groups the scatter's slots
// then stay in cache. Its sums are the same additions as ResultantSums'.
struct UnweightedSlot {
  CompensatedSum c;
  CompensatedSum s;
  double first;
  Index count;
  Index missing;
  bool has_first;
  bool distinct;

  void reset() {
    c = CompensatedSum();
    s = CompensatedSum();
    first = 0.0;
    count = missing = 0;
    has_first = distinct = false;
  }

  // Widens the slot so that weighted and unweighted passes share ResultantSums' combine; fields
  // not set here, the weight sum among them, keep their defaults.
  ResultantSums sums() const {
    ResultantSums r;
    r.c = c;
    r.s = s;
    r.count = count;
    r.missing = missing;
    r.first = first;
    r.has_first = has_first;
    r.distinct = distinct;
    return r;
  }
};

static_assert(sizeof(UnweightedSlot) <= 64, "a slot should fit a cache line");
static_assert(sizeof(UnweightedSlot) <= sizeof(ResultantSums),
              "slots must fit the caller's buffer");

// The unweighted slots in the caller's buffer of `count` ResultantSums, from
// a cache-line boundary when it has room for that.
UnweightedSlot *unweighted_slots(ResultantSums *buffer, Index count) {
  auto at = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t aligned = (at + 63) & ~std::uintptr_t(63);
  const double room = static_cast<double>(count) * sizeof(ResultantSums);
  // By the first assertion a slot takes at most 64 bytes, and 64 more cover what rounding up skips
  // (address 1000 becomes 1024): 10 slots need 704. With less room the slots start at the buffer
  // itself, where they fit by the second assertion.
  const double need = static_cast<double>(count) * 64.0 + 64.0;
  return reinterpret_cast<UnweightedSlot *>(room >= need ? aligned : at);
}

template <class Codes>
bool grouped_unweighted(const double *y, Codes code, Index n, int ngroups, Index block,
                        int threads, UnweightedSlot *slots, SharedRange &range, Poll poll) {
  const VecKernels &k = vec_kernels();
  const Index width = static_cast<Index>(ngroups) + 1;
  return parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        UnweightedSlot *acc = slots + b * width;
        if (begin == b * block)
          for (Index g = 0; g < width; ++g) acc[g].reset();
        alignas(64) double c[kGroupChunk], s[kGroupChunk];
        double lo = HUGE_VAL, hi = -HUGE_VAL;
        for (Index i = begin; i < end; i += kGroupChunk) {
          const int m = end - i < kGroupChunk ? static_cast<int>(end - i) : kGroupChunk;
          k.cos_sin_each(y + i, m, c, s);
          chunk_range(y + i, m, lo, hi);
          for (int j = 0; j < m; ++j) {
            const int g = code(i + j);
            if (g < 1 || g > ngroups) {
              ++acc[ngroups].count;
              continue;
            }
            UnweightedSlot &a = acc[g - 1];
            const double yj = y[i + j];
            if (yj != yj) {
              ++a.missing;
              continue;
            }
            ++a.count;
            // The comparison is exact, so angles a full turn apart count as distinct. Once set,
            // the flag spares the group's later angles the test.
            if (!a.distinct) {
              if (!a.has_first) {
                a.first = yj;
                a.has_first = true;
              } else if (yj != a.first) {
                a.distinct = true;
              }
            }
            a.c.add(c[j]);
            a.s.add(s[j]);
          }
        }
        range.fold(lo, hi);
      },
      poll);
}

// The grouped pass into the caller's slots, then the totals from the blocks
// in order.
template <class Codes>
bool grouped_resultant(const double *y, const double *w, Codes code, Index n, int ngroups,
                       Index block, int threads, ResultantSums *slots, ResultantSums *totals,
                       Index *bad_group, Poll poll) {
  const Index width = static_cast<Index>(ngroups) + 1;
  const Index blocks = block_count(n, block);
  *bad_group = 0;
  // Constructed before the pass, so that totals holds empty sums even if poll stops it. The
  // ungrouped path of vm_resultant_sums instead leaves totals untouched on a stop.
  for (Index g = 0; g < ngroups; ++g) new (totals + g) ResultantSums();
  SharedRange range;
  if (w) {
    if (grouped_resultant_as<true>(y, w, code, n, ngroups, block, threads, slots, range, poll))
      return true;
    // Compensated sums still round, so the order of combining matters: block 0 goes first,
    // whichever thread finished first.
    for (Index b = 0; b < blocks; ++b) {
      const ResultantSums *acc = slots + b * width;
      for (Index g = 0; g < ngroups; ++g) totals[g].combine(acc[g]);
      *bad_group += acc[ngroups].count;
    }
  } else {
    UnweightedSlot *us = unweighted_slots(slots, blocks * width);
    if (grouped_unweighted(y, code, n, ngroups, block, threads, us, range, poll)) return true;
    for (Index b = 0; b < blocks; ++b) {
      const UnweightedSlot *acc = us + b * width;
      for (Index g = 0; g < ngroups; ++g) totals[g].combine(acc[g].sums());
      *bad_group += acc[ngroups].count;
    }
  }
  // The range covers the whole sample but is stored in the first group's total alone. It is
  // written after the combining, and with no groups there is no total to hold it.
  if (ngroups > 0) {
    totals[0].lo = range.lo.load();
    totals[0].hi = range.hi.load();
  }
  return false;
}

// Adds 2 w h^2 for each angle to its group, h coming from the difference to the group's reference.
// Invalid codes and NaN angles are skipped without a count, so a block has ngroups slots and no
// extra one.
template <class Codes>
bool grouped_dispersion(const double *y, const double *w, Codes code, Index n,
                        const double *ref, int ngroups, Index block, int threads,
                        CompensatedSum *slots, Poll poll) {
  const VecKernels &k = vec_kernels();
  const Index width = ngroups;
  return parallel_block_for(
      n, block, threads,
      [&](Index b, Index begin, Index end) {
        CompensatedSum *acc = slots + b * width;
        if (begin == b * block)
          for (Index g = 0; g < width; ++g) new (acc + g) CompensatedSum();
        alignas(64) double d[kGroupChunk], h[kGroupChunk];
        alignas(64) int gc[kGroupChunk];
        for (Index i = begin; i < end; i += kGroupChunk) {
          const int m = end - i < kGroupChunk ? static_cast<int>(end - i) : kGroupChunk;
          for (int j = 0; j < m; ++j) {
            const int g = code(i + j);
            gc[j] = g;
            // An invalid code must not index ref; the 0 only fills the place, and the second loop
            // drops it.
            d[j] = g >= 1 && g <= ngroups ? y[i + j] - ref[g - 1] : 0.0;
          }
          k.half_sin_each(d, m, h);
          for (int j = 0; j < m; ++j) {
            const int g = gc[j];
            const double yj = y[i + j];
            if (g < 1 || g > ngroups || yj != yj) continue;
            // With h = sin(d/2), 2 h^2 equals 1 - cos(d) but keeps its digits for small d, where
            // the subtraction would cancel. For d = 0.2, h is 0.09983 and the term 0.01993.
            double t = h[j] * h[j];
            t += t;
            // Weights are used as given, without the check of the resultant pass, so they must
            // already be valid.
            if (w) t *= w[i + j];
            acc[g - 1].add(t);
          }
        }
      },
      poll);
}

void dispersion_totals(const CompensatedSum *slots, CompensatedSum *totals, Index blocks,
                       Index width) {
  for (Index g = 0; g < width; ++g) new (totals + g) CompensatedSum();
  for (Index b = 0; b < blocks; ++b)
    for (Index g = 0; g < width; ++g) totals[g].combine(slots[b * width + g]);
}

}  // namespace

Index resultant_block_size(Index n, int ngroups, bool grouped) {
  Index blocks = block_count(n, stack_block_size(n));
  if (grouped) {
    // Slots grow with blocks times groups, so many groups mean fewer blocks. If ResultantSums took
    // 128 bytes, 9999 groups would need 1,280,000 bytes a block and allow 13 blocks; a million
    // angles would then go in blocks of 76924.
    const double per_block = (static_cast<double>(ngroups) + 1.0) * sizeof(ResultantSums);
    const double by_memory = kGroupedSlotBytes / per_block;
    if (static_cast<double>(blocks) > by_memory)
      blocks = by_memory < 1.0 ? 1 : static_cast<Index>(by_memory);
  }
  if (blocks < 1) blocks = 1;
  // Rounds up, so that there are never more blocks than allowed: 10 angles with blocks = 6 give a
  // size of 2 and so 5 blocks.
  return n <= 0 ? 1 : (n - 1) / blocks + 1;
}

// A grouped block has one slot more than groups, for invalid codes. The count is in ResultantSums,
// also for the unweighted pass, which lays its smaller slots over the same buffer.
Index resultant_slots(Index n, int ngroups, bool grouped) {
  const Index blocks = block_count(n, resultant_block_size(n, ngroups, grouped));
  return blocks * (grouped ? static_cast<Index>(ngroups) + 1 : 1);
}

// Uses the resultant's block size, though a slot here is a CompensatedSum, because the dispersion
// passes cut their data by that same function.
Index dispersion_slots(Index n, int ngroups, bool grouped) {
  const Index blocks = block_count(n, resultant_block_size(n, ngroups, grouped));
  return blocks * (grouped ? static_cast<Index>(ngroups) : 1);
}

bool vm_resultant_sums(const double *y, const double *w, const int *group, Index n,
                       int ngroups, int threads, ResultantSums *slots,
                       ResultantSums *totals, Index *bad_group, Poll poll) {
  const VecKernels &k = vec_kernels();
  const bool grouped = group != nullptr;
  const Index block = resultant_block_size(n, ngroups, grouped);
  const Index blocks = block_count(n, block);
  *bad_group = 0;
  bool stopped;
  if (!grouped) {
    stopped = reduce_blocks(
        n, block, threads, slots,
        [&](Index begin, Index end, ResultantSums &acc) {
          k.resultant_sum(y, w, begin, end, acc);
        },
        poll);
    if (stopped) return true;
    new (totals) ResultantSums();
    for (Index b = 0; b < blocks; ++b) totals[0].combine(slots[b]);
    return false;
  }
  return grouped_resultant(y, w, IntCodes{group}, n, ngroups, block, threads, slots, totals,
                           bad_group, poll);
}

bool vm_resultant_sums_keyed(const double *y, const double *w, const double *group,
                             const GroupKeyTable &table, Index n, int ngroups, int threads,
                             ResultantSums *slots, ResultantSums *totals, Index *bad_group,
                             Poll poll) {
  const Index block = resultant_block_size(n, ngroups, true);
  return grouped_resultant(y, w, KeyedCodes{group, &table}, n, ngroups, block, threads, slots,
                           totals, bad_group, poll);
}

bool vm_dispersion_sums_keyed(const double *y, const double *w, const double *group,
                              const GroupKeyTable &table, Index n, const double *ref,
                              int ngroups, int threads, CompensatedSum *slots,
                              CompensatedSum *totals, Poll poll) {
  const Index block = resultant_block_size(n, ngroups, true);
  // On a stop totals is left untouched; otherwise it receives ngroups sums.
  if (grouped_dispersion(y, w, KeyedCodes{group, &table}, n, ref, ngroups, block, threads,
                         slots, poll))
    return true;
  dispersion_totals(slots, totals, block_count(n, block), ngroups);
  return false;
}

bool vm_dispersion_sums(const double *y, const double *w, const int *group, Index n,
                        const double *ref, int ngroups, int threads,
                        CompensatedSum *slots, CompensatedSum *totals, Poll poll) {
  const VecKernels &k = vec_kernels();
  const bool grouped = group != nullptr;
  const Index block = resultant_block_size(n, ngroups, grouped);
  const Index blocks = block_count(n, block);
  // Without groups ngroups plays no part: there is one slot per block, one total, and ref[0] is
  // the only reference read.
  const Index width = grouped ? ngroups : 1;
  bool stopped;
  if (!grouped) {
    const double r = ref[0];
    stopped = reduce_blocks(
        n, block, threads, slots,
        [&](Index begin, Index end, CompensatedSum &acc) {
          k.dispersion_sum(y, w, begin, end, r, acc);
        },
        poll);
  } else {
    stopped = grouped_dispersion(y, w, IntCodes{group}, n, ref, ngroups, block, threads, slots, poll);
  }
  if (stopped) return true;
  dispersion_totals(slots, totals, blocks, width);
  return false;
}

}  // namespace vanomir
