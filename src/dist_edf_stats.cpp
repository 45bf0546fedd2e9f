#include "dist_edf_stats.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "frame_team.h"
#include "dist_vm_cdf.h"
#include "num_constants.h"

namespace vanomir {

namespace {

// Watson's U^2 = sum (u_i - (2i - 1) / 2n)^2 - n (mean u - 1/2)^2 + 1 / 12n.
double watson_u2(const double *u, int n) {
  const double two_n = 2.0 * n;
  double ss = 0.0, sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = u[i] - (2.0 * i + 1.0) / two_n;
    ss += d * d;
    sum += u[i];
  }
  const double centre = sum / n - 0.5;
  return ss - n * centre * centre + 1.0 / (6.0 * two_n);
}

// Kuiper's V = D+ + D-, with D+ = max(i/n - u_i), D- = max(u_i - (i-1)/n).
double kuiper_v(const double *u, int n) {
  double dplus = 0.0, dminus = 0.0;
  for (int i = 0; i < n; ++i) {
    dplus = std::max(dplus, (i + 1.0) / n - u[i]);
    dminus = std::max(dminus, u[i] - static_cast<double>(i) / n);
  }
  return dplus + dminus;
}

// A^2 = -n - (1/n) sum (2i - 1) (log u_i + log(1 - u_{n+1-i})).
double anderson_darling(const double *u, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    s += (2.0 * i + 1.0) * (std::log(u[i]) + std::log1p(-u[n - 1 - i]));
  }
  return -n - s / n;
}

}  // namespace

double edf_statistic_sorted(const double *u, int n, EdfStatistic which) {
  switch (which) {
    case EdfStatistic::Watson: return watson_u2(u, n);
    case EdfStatistic::Kuiper: return kuiper_v(u, n);
    case EdfStatistic::AndersonDarling: return anderson_darling(u, n);
    default: return std::nan("");
  }
}

// Sorts the n values of u in [0, 1] into out: a counting pass into n
// buckets of width 1/n, then a sort within each bucket. Transforms of a
// fitting model are close to uniform, so buckets hold about one value and
// this is linear in n; a bucket that holds many is still sorted in n log n.
// `count` has room for n + 1 counts. Returns false if a value is outside
// [0, 1] (NaN included), leaving out unsorted.
bool sort_unit_values(const double *u, int n, double *out, int *count) {
  for (int b = 0; b <= n; ++b) count[b] = 0;
  for (int i = 0; i < n; ++i) {
    if (!(u[i] >= 0.0 && u[i] <= 1.0)) return false;
    const int b = std::min(static_cast<int>(u[i] * n), n - 1);
    ++count[b + 1];
  }
  for (int b = 0; b < n; ++b) count[b + 1] += count[b];
  // count[b] is now where bucket b starts; fill, advancing each start.
  for (int i = 0; i < n; ++i) {
    const int b = std::min(static_cast<int>(u[i] * n), n - 1);
    out[count[b]++] = u[i];
  }
  // count[b] now is where bucket b ends (bucket b + 1 starts).
  int begin = 0;
  for (int b = 0; b < n; ++b) {
    const int end = count[b];
    if (end - begin > 1) std::sort(out + begin, out + end);
    begin = end;
  }
  return true;
}

bool edf_statistic_columns(const double *y, int n, int m, const double *mu,
                           const double *kappa, EdfStatistic which, double *u,
                           double *sorted, int *count, double *out,
                           int threads, Poll poll) {
  // R's pi, so that the arc starts where R's mu - pi does.
  const double pi = kPiHi;
  // A unit of the pass is a column of n angles: poll every kPollChunk angles.
  const Index columns_per_poll = n < kPollChunk ? kPollChunk / n : 1;
  return parallel_blocks(m, threads, [&](auto begin, auto end) {
    // The running thread's slices of the work space.
#ifdef _OPENMP
    const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
#else
    const std::size_t t = 0;
#endif
    double *ut = u + t * n, *st = sorted + t * n;
    int *cnt = count + t * (n + 1);
    for (auto j = begin; j < end; ++j) {
      const std::size_t off = static_cast<std::size_t>(j) * n;
      const VmCdfKappa k = vm_cdf_kappa(kappa[j]);
      const double from = mu[j] - pi;
      vm_cdf_batch(y + off, n, mu[j], from, k, true, false, ut);
      out[j] = sort_unit_values(ut, n, st, cnt) ? edf_statistic_sorted(st, n, which)
                                                 : std::nan("");
    }
  }, poll, columns_per_poll);
}

}  // namespace vanomir
