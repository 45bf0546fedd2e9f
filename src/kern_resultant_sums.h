// The sufficient statistics of the von Mises model over a set of angles, as
// the resultant kernel accumulates them per block (and per group).
#ifndef VANOMIR_KERN_RESULTANT_SUMS_H
#define VANOMIR_KERN_RESULTANT_SUMS_H

#include <cmath>

#include "num_compensated_sum.h"
#include "frame_index.h"

namespace vanomir {

struct ResultantSums {
  CompensatedSum w;      // sum of the weights (weighted calls only)
  CompensatedSum c;      // sum of w cos y
  CompensatedSum s;      // sum of w sin y
  Index count = 0;       // angles kept (y not NaN)
  Index missing = 0;     // angles dropped (NaN, NA included)
  Index bad_weight = 0;  // weights NaN, negative or infinite
  double first = 0.0;    // the first kept angle with a positive weight
  bool has_first = false;
  bool distinct = false;  // a kept angle with positive weight differs from first
  // Ungrouped passes only: the least and greatest kept angle, whatever its
  // weight (+Inf and -Inf while none is kept), for the caller's check of the
  // angles' range; and the index of the first dropped angle (-1 if none), so
  // that its positions need not be searched for from the start.
  double lo = HUGE_VAL;
  double hi = -HUGE_VAL;
  Index first_missing = -1;

  void note_angle(double y) {
    if (!has_first) {
      first = y;
      has_first = true;
    } else if (y != first) {
      distinct = true;
    }
  }

  // Appends o, the sums of the angles that follow these.
  void combine(const ResultantSums &o) {
    w.combine(o.w);
    c.combine(o.c);
    s.combine(o.s);
    count += o.count;
    missing += o.missing;
    bad_weight += o.bad_weight;
    if (o.lo < lo) lo = o.lo;
    if (o.hi > hi) hi = o.hi;
    if (first_missing < 0) first_missing = o.first_missing;
    if (o.has_first) {
      if (!has_first) {
        first = o.first;
        has_first = true;
        distinct = o.distinct;
      } else {
        distinct = distinct || o.distinct || o.first != first;
      }
    }
  }
};

}  // namespace vanomir

#endif
