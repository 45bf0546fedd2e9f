// Groups named by the values of a double vector, without a vector of codes:
// the distinct values (numbers ascending, then NA and NaN in the order they
// first appear, as R's sort(unique(x)) gives them) and a hash table from a
// value to its code 1..G, which the grouped passes query per angle. 0 and -0
// are one value, as are all NaNs but R's NA, which is another.
//
// The tables live in the caller's arrays (plain data: nothing to destroy if
// R leaves the caller's frame).
#ifndef VANOMIR_KERN_GROUP_KEYS_H
#define VANOMIR_KERN_GROUP_KEYS_H

#include <cstdint>
#include <cstring>

#include "frame_index.h"
#include "frame_team.h"

namespace vanomir {

// A value's key: its bits, with -0 as 0 and every NaN as one of two
// patterns (R's NA, whose low word is 1954, or any other NaN).
inline std::uint64_t group_key_bits(double x) {
  std::uint64_t b;
  if (x != x) {
    std::memcpy(&b, &x, sizeof b);
    return (b & 0xffffffffu) == 1954u ? 0x7ff00000000007a2ull : 0x7ff8000000000000ull;
  }
  if (x == 0.0) return 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline Index group_key_hash(std::uint64_t b) {
  b ^= b >> 33;
  b *= 0xff51afd7ed558ccdull;
  b ^= b >> 33;
  b *= 0xc4ceb9fe1a85ec53ull;
  b ^= b >> 33;
  return static_cast<Index>(b);
}

// Open addressing over `mask + 1` slots (a power of two), kept at most half
// full: code[slot] is 0 (free) or a code c, whose key is bits[c - 1]. The
// slots hold only codes, and the keys are dense, so that table, keys and a
// grouped pass's slots stay in cache together.
struct GroupKeyTable {
  int *code = nullptr;
  std::uint64_t *bits = nullptr;
  Index mask = 0;

  // The code of x, 0 if it is not in the table.
  int find(double x) const {
    const std::uint64_t b = group_key_bits(x);
    for (Index s = group_key_hash(b) & mask;; s = (s + 1) & mask) {
      const int c = code[s];
      if (c == 0 || bits[c - 1] == b) return c;
    }
  }
};

// Slots for a table of up to `count` keys: a power of two, at least twice
// count.
Index group_table_slots(Index count);

// keys[0, G) into t (t.code with group_table_slots(G) slots, t.bits with G
// entries), keys[g] getting code g + 1.
void group_table_fill(GroupKeyTable &t, const double *keys, int G);

// The distinct values of x[*pos, n) in order of first appearance, appended
// to distinct[0, *count) (and their keys to t.bits) while t (their codes
// being positions in distinct plus 1) stays at most half full; t starts
// with its slots free and t.bits as long as distinct; *pos is left at the first value not
// taken. Returns true when x is done, false when the table is full (the
// caller grows it and calls again) or poll stopped the work (*stopped).
bool group_distinct_scan(const double *x, Index n, Index *pos, GroupKeyTable &t,
                         double *distinct, Index *count, bool *stopped, Poll poll);

// Sorts distinct[0, count) into R's order (numbers ascending, then the NaNs
// as they came), in place.
void group_sort_keys(double *distinct, Index count);

}  // namespace vanomir

#endif
