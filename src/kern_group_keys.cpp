/*
 * Builds the table that GroupKeyTable::find reads, either from known keys or while scanning data
 * for distinct values; both probe linearly to the key's slot or a free one. Sorting the distinct
 * values parts them from the codes the scan gave, so codes in sorted order need a group_table_fill
 * afterwards.
 */
#include "kern_group_keys.h"

#include <algorithm>

namespace vanomir {

Index group_table_slots(Index count) {
  // Counts up to 8 get 16 slots, 9 gets 32.
  Index s = 16;
  while (s < 2 * count) s *= 2;
  return s;
}

void group_table_fill(GroupKeyTable &t, const double *keys, int G) {
  for (Index s = 0; s <= t.mask; ++s) t.code[s] = 0;
  for (int g = 0; g < G; ++g) {
    const std::uint64_t b = group_key_bits(keys[g]);
    t.bits[g] = b;
    Index s = group_key_hash(b) & t.mask;
    while (t.code[s] != 0 && t.bits[t.code[s] - 1] != b) s = (s + 1) & t.mask;
    t.code[s] = g + 1;
  }
}

bool group_distinct_scan(const double *x, Index n, Index *pos, GroupKeyTable &t,
                         double *distinct, Index *count, bool *stopped, Poll poll) {
  *stopped = false;
  const Index limit = (t.mask + 1) / 2;
  Index since_poll = 0;
  for (Index i = *pos; i < n; ++i) {
    if (++since_poll == kPollChunk) {
      since_poll = 0;
      if (poll()) {
        *pos = i;
        *stopped = true;
        return false;
      }
    }
    const std::uint64_t b = group_key_bits(x[i]);
    Index s = group_key_hash(b) & t.mask;
    int c;
    while ((c = t.code[s]) != 0 && t.bits[c - 1] != b) s = (s + 1) & t.mask;
    if (c != 0) continue;
    // Only a new value can stop here, so repeats still pass a full table; with 16 slots the ninth
    // distinct value stops.
    if (*count == limit) {
      *pos = i;
      return false;
    }
    t.bits[*count] = b;
    distinct[*count] = x[i];
    t.code[s] = static_cast<int>(++*count);
  }
  *pos = n;
  return true;
}

void group_sort_keys(double *distinct, Index count) {
  // The NaNs keep their order at the end; the numbers (distinct, none -0
  // beside a 0) sort ascending.
  double *nan_begin = std::stable_partition(distinct, distinct + count,
                                            [](double v) { return v == v; });
  // A NaN would break the strict ordering std::sort requires.
  std::sort(distinct, nan_begin);
}

}  // namespace vanomir
