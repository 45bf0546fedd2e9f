// Statistics of the empirical distribution function of probability-integral
// transforms u in [0, 1], for tests of fit. Free of R types.
#ifndef VANOMIR_DIST_EDF_STATS_H
#define VANOMIR_DIST_EDF_STATS_H

#include "frame_index.h"

namespace vanomir {

enum class EdfStatistic { Watson = 0, Kuiper = 1, AndersonDarling = 2 };

// The statistic of n >= 1 values sorted in increasing order.
double edf_statistic_sorted(const double *u, int n, EdfStatistic which);

// Sorts n values in [0, 1] into out (count: n + 1 ints of work space);
// false, with out unsorted, if a value lies outside [0, 1] or is NaN.
bool sort_unit_values(const double *u, int n, double *out, int *count);

// The statistic of each of the m columns of the n x m column-major matrix y
// of angles, into out[0..m): column j is transformed by the von Mises
// distribution function at mu[j], kappa[j] on the arc from mu[j] - pi
// (kappa 0: the arc length over 2 pi), and the transforms are scored; NaN
// for a column with a transform outside [0, 1] (a NaN angle or parameter).
// Each thread of the team uses its own slices of the caller's work space --
// `u` and `sorted` (n * threads doubles each) and `count` ((n + 1) *
// threads ints) -- one column at a time, so a column's result depends on
// nothing but the column, whatever the thread count.
// `threads` is a team size from team_threads(). With a poll, the master
// thread calls it about every kPollChunk angles and the pass stops early
// when it returns true; the result is then true and `out` incomplete.
bool edf_statistic_columns(const double *y, int n, int m, const double *mu,
                           const double *kappa, EdfStatistic which, double *u,
                           double *sorted, int *count, double *out,
                           int threads, Poll poll = Poll{});

}  // namespace vanomir

#endif
