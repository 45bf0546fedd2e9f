// Order-based summaries of a sample of angles: the median direction (the
// direction that minimises the mean circular distance to the sample) and
// the length of the shortest arc that holds the sample. Both need the
// angles sorted round the circle: one radix sort of the reduced angles and
// one sweep, O(n) memory beyond the input and O(n log n) at most.
#ifndef VANOMIR_KERN_CIRC_ORDER_H
#define VANOMIR_KERN_CIRC_ORDER_H

#include <cstdint>

#include "frame_index.h"

namespace vanomir {

struct CircOrder {
  Index kept = 0;        // angles used (not NaN)
  Index missing = 0;     // NaN angles, NA included
  bool infinite = false; // an infinite angle: nothing below is set
  // The median: the circular mean of the distinct angles whose mean
  // circular distance to the sample is least (within rounding); NaN when
  // those are balanced round the circle (c(0, pi), say) or nothing is kept.
  double median = 0.0;
  Index minimisers = 0;  // how many distinct angles share the least distance
  double mean_deviation = 0.0;  // that least mean distance, in radians
  // The length of the shortest arc holding every kept angle (0 for one).
  double range = 0.0;
  bool stopped = false;  // the poll stopped the work
};

// Sorts the reduced kept angles of y[0, n) into keys (n slots) with the help
// of scratch (n slots), then sweeps them. keys and scratch are the caller's.
// want_median false skips the sweep for the median (the range is cheap).
CircOrder circ_order(const double *y, Index n, std::uint64_t *keys, std::uint64_t *scratch,
                     bool want_median, Poll poll);

// The sweep alone, over angles a[0, n) already sorted in [0, 2 pi) (for the
// native tests): sets median, minimisers, mean_deviation and range.
void circ_order_sorted(const double *a, Index n, CircOrder &out);

}  // namespace vanomir

#endif
