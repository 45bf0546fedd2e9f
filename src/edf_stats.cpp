/*
 * Computes one of three goodness-of-fit statistics for each column of a matrix stored by columns.
 * Each column is copied to its own stretch of scratch and sorted there, because the formulas pair
 * a value with its rank, and the selected formula then reads the sorted copy. The input stays
 * unchanged, and no two columns write the same element.
 */
#include "edf_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel_frame.h"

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
  // Starting at zero keeps both deviations non-negative. For u = {0.25, 0.75} each is 0.25, so V =
  // 0.5.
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
    // A value of exactly 0 or 1 makes a logarithm -Inf and the statistic +Inf.
    s += (2.0 * i + 1.0) * (std::log(u[i]) + std::log1p(-u[n - 1 - i]));
  }
  return -n - s / n;
}

}  // namespace

double edf_statistic_sorted(const double *u, int n, int which) {
  switch (which) {
    case EDF_WATSON: return watson_u2(u, n);
    case EDF_KUIPER: return kuiper_v(u, n);
    case EDF_ANDERSON_DARLING: return anderson_darling(u, n);
    default: return std::nan("");
  }
}

void edf_statistic_columns(const double *u, int n, int m, int which,
                           double *scratch, double *out, int threads) {
  parallel_blocks(m, threads, [&](auto begin, auto end) {
    for (auto j = begin; j < end; ++j) {
      // Widened before multiplying, so the offset can exceed the int range.
      const std::size_t off = static_cast<std::size_t>(j) * n;
      double *col = scratch + off;
      std::memcpy(col, u + off, sizeof(double) * static_cast<std::size_t>(n));
      std::sort(col, col + n);
      out[j] = edf_statistic_sorted(col, n, which);
    }
  });
}
