// Order-based summaries of samples of angles: the median direction (the
// direction that minimises the mean circular distance to the sample,
// weighted with weights) and the length of the shortest arc that holds the
// sample, per group. Both need the angles sorted round the circle: a sort of
// the reduced angles (a radix sort for one unweighted sample) and one sweep,
// O(n) memory beyond the input and O(n log n) time at most.
#ifndef VANOMIR_KERN_CIRC_ORDER_H
#define VANOMIR_KERN_CIRC_ORDER_H

#include <cstdint>

#include "frame_index.h"

namespace vanomir {

struct CircOrder {
  Index kept = 0;        // angles used (not NaN; with weights, weight > 0)
  Index missing = 0;     // NaN angles, NA included
  bool infinite = false; // an infinite angle (then nothing below is set)
  bool bad_weight = false;  // a weight NaN, negative or infinite
  // The median: the circular mean of the distinct angles whose mean
  // circular distance to the sample is least (within rounding); NaN when
  // those are balanced round the circle (c(0, pi), say) or nothing is kept.
  double median = 0.0;
  Index minimisers = 0;  // how many distinct angles share the least distance
  double mean_deviation = 0.0;  // that least (weighted) mean distance, radians
  // The length of the shortest arc holding every kept angle (0 for one).
  double range = 0.0;
  bool stopped = false;  // the poll stopped the work
};

// An angle reduced to [0, 2 pi) and its weight.
struct AngleWeight {
  double a;
  double w;
};

// One unweighted sample: sorts the reduced kept angles of y[0, n) into keys
// (n slots) with the help of scratch (n slots), then sweeps them. keys and
// scratch are the caller's. want_median false skips the median's sweep.
CircOrder circ_order(const double *y, Index n, std::uint64_t *keys, std::uint64_t *scratch,
                     bool want_median, Poll poll);

// Per group (codes 1..ngroups; group null: one group) and with weights w
// (null: 1; angles of weight 0 are left out): out[0, ngroups). recs and
// scratch hold n entries each, offsets ngroups + 1; all are the caller's. An
// invalid code counts in *bad_group and its angle is left out. Returns true
// if poll stopped the work.
bool circ_order_grouped(const double *y, const double *w, const int *group, Index n,
                        int ngroups, AngleWeight *recs, AngleWeight *scratch, Index *offsets,
                        bool want_median, CircOrder *out, Index *bad_group, Poll poll);

}  // namespace vanomir

#endif
