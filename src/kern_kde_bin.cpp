#include "kern_kde_bin.h"

#include <atomic>
#include <cmath>

#include "frame_team.h"

namespace vanomir {

double kde_bin_scale(double total) {
  int e = 0;
  // total = f 2^e with f in [0.5, 1), so total < 2^e.
  std::frexp(total, &e);
  return std::ldexp(1.0, 62 - e);
}

namespace {

// The grid position of y in [0, m): y m / (2 pi), reduced once. Angles of
// any size reduce alike (floor is exact); a rounding up to m is point 0.
// Where y m / (2 pi) would overflow (|y| near the largest double), y is
// first reduced by fmod, which is exact, so the position stays finite.
inline double grid_position(double y, double per_radian, double m) {
  double u = y * per_radian;
  if (!std::isfinite(u)) u = std::fmod(y, 2.0 * M_PI) * per_radian;
  if (!(u >= 0.0 && u < m)) u -= m * std::floor(u / m);
  if (u >= m) u = 0.0;
  return u;
}

inline bool valid_weight(double w) { return w >= 0.0 && w <= 1.7976931348623157e308; }

}  // namespace

bool kde_linear_bin(const double *y, const double *w, Index n, Index m, int threads,
                    std::int64_t *work, double *out, Index *skipped, Poll poll) {
  // The unit from the total weight of the angles that are binned; in index
  // order on one thread, so that it is the same for every team.
  double total = 0.0;
  if (w) {
    for (Index i = 0; i < n; ++i)
      if (std::isfinite(y[i]) && valid_weight(w[i])) total += w[i];
  } else {
    total = static_cast<double>(n);
  }
  const double scale = total > 0.0 && std::isfinite(total) ? kde_bin_scale(total) : 1.0;
  const double per_radian = static_cast<double>(m) / (2.0 * M_PI);
  const double md = static_cast<double>(m);
  // Unweighted, every angle carries the same whole number of units.
  const double unit = std::nearbyint(scale);
  std::atomic<bool> stop{false};
  std::atomic<Index> bad{0};
  int team = 1;
  run_team(threads, [&](int t, int T) {
    if (t == 0) team = T;
    std::int64_t *h = work + static_cast<std::ptrdiff_t>(t) * m;
    for (Index j = 0; j < m; ++j) h[j] = 0;
    const Block b = static_block(n, T, t);
    Index nonfinite = 0;
    for (Index i = b.begin; i < b.end;) {
      if (stop.load(std::memory_order_relaxed)) break;
      const Index e = b.end - i > kPollChunk ? i + kPollChunk : b.end;
      for (; i < e; ++i) {
        const double yi = y[i];
        if (!std::isfinite(yi) || (w && !valid_weight(w[i]))) {
          ++nonfinite;
          continue;
        }
        const double u = grid_position(yi, per_radian, md);
        Index j = static_cast<Index>(u);
        if (j >= m) j = m - 1;
        const double frac = u - static_cast<double>(j);
        const double units_i = w ? std::nearbyint(w[i] * scale) : unit;
        const std::int64_t right = static_cast<std::int64_t>(std::nearbyint(units_i * frac));
        const std::int64_t all = static_cast<std::int64_t>(units_i);
        h[j] += all - right;
        h[j + 1 == m ? 0 : j + 1] += right;
      }
      if (t == 0 && i < b.end && poll()) {
        stop.store(true, std::memory_order_relaxed);
        break;
      }
    }
    bad.fetch_add(nonfinite, std::memory_order_relaxed);
  });
  if (stop.load()) return true;
  // Adding the teams' histograms: integers, so in any order.
  const double inv = 1.0 / scale;
  const int T = team;
  parallel_blocks(m, threads, [&](Index begin, Index end) {
    for (Index j = begin; j < end; ++j) {
      std::int64_t s = 0;
      for (int t = 0; t < T; ++t) s += work[static_cast<std::ptrdiff_t>(t) * m + j];
      out[j] = static_cast<double>(s) * inv;
    }
  });
  if (skipped) *skipped = bad.load();
  return false;
}

}  // namespace vanomir
