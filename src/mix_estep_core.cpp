/*
 * Turns the cosine and sine of each angle into k shifted log-densities, normalises them, and
 * either sums the results or stores them per observation. Both entry points check k first, since
 * it bounds their stack arrays, then split the rows by blocks over one parallel region. The
 * summing path gives every block its own slice of a scratch array and adds the slices serially
 * afterwards; the posterior path writes straight to the output, as no row depends on another.
 */
#include "mix_estep_core.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kernel_frame.h"

namespace {

// The k log-densities of one observation into l; returns their maximum.
inline double log_terms(double c, double s, const MixParams &p, double *l) {
  double m = -HUGE_VAL;
  for (int j = 0; j < p.k; ++j) {
    l[j] = p.b[j] + p.kappa[j] * (c * p.cmu[j] + s * p.smu[j] - 1.0);
    m = l[j] > m ? l[j] : m;
  }
  return m;
}

// One block's sums, in index order, into acc[0 .. 3k].
void block_sums(const double *cy, const double *sy, const double *w,
                std::ptrdiff_t begin, std::ptrdiff_t end, const MixParams &p,
                double *acc) {
  const int k = p.k;
  double l[kMixMaxComponents];
  double *s0 = acc, *sc = acc + k, *ss = acc + 2 * k;
  double ll = 0.0;
  for (std::ptrdiff_t i = begin; i < end; ++i) {
    const double c = cy[i], s = sy[i];
    const double m = log_terms(c, s, p, l);
    double tot = 0.0;
    for (int j = 0; j < k; ++j) {
      // Subtracting the maximum first keeps very negative terms usable: -1000 and -1001 would both
      // give exp = 0, but shifted they give 1 and 0.368, so tot is 1.368.
      l[j] = std::exp(l[j] - m);
      tot += l[j];
    }
    // The largest term is exp(0) = 1, so tot is in [1, k]: no underflow to
    // zero and no overflow, whatever the concentrations.
    const double wi = w ? w[i] : 1.0;
    const double scale = wi / tot;
    for (int j = 0; j < k; ++j) {
      const double r = l[j] * scale;
      s0[j] += r;
      sc[j] += r * c;
      ss[j] += r * s;
    }
    // Adding m back undoes the shift: in that example -1000 + log(1.368) is about -999.69.
    ll += wi * (m + std::log(tot));
  }
  acc[3 * k] = ll;
}

}  // namespace

int mix_estep_sums(const double *cy, const double *sy, const double *w,
                   std::ptrdiff_t n, const MixParams &p, int threads,
                   double *stats) {
  if (p.k < 1 || p.k > kMixMaxComponents) return kMixTooManyComponents;
  const int width = 3 * p.k + 1;
  // Rounds up, so n = 5000 gives 3 blocks, the last holding 904 rows; n = 0 gives none and the
  // sums stay zero.
  const std::ptrdiff_t nb = (n + kMixBlock - 1) / kMixBlock;
  std::vector<double> acc;
  try {
    // Allocated before the parallel region, because an exception must not leave an OpenMP region.
    // The zeros matter: block_sums adds to its slice.
    acc.assign(static_cast<std::size_t>(nb) * width, 0.0);
  } catch (const std::bad_alloc &) {
    return kMixNoMemory;
  }
  double *a = acc.data();
  parallel_blocks(static_cast<int>(nb), threads, [&](int bb, int be) {
    for (std::ptrdiff_t b = bb; b < be; ++b) {
      const std::ptrdiff_t begin = b * kMixBlock;
      const std::ptrdiff_t end = std::min(n, begin + kMixBlock);
      block_sums(cy, sy, w, begin, end, p, a + b * width);
    }
  });
  // stats is first written here, so an error return leaves it untouched.
  std::fill(stats, stats + width, 0.0);
  for (std::ptrdiff_t b = 0; b < nb; ++b)
    for (int q = 0; q < width; ++q) stats[q] += a[b * width + q];
  return kMixOk;
}

int mix_estep_posterior(const double *cy, const double *sy, std::ptrdiff_t n,
                        const MixParams &p, int threads, double *post) {
  if (p.k < 1 || p.k > kMixMaxComponents) return kMixTooManyComponents;
  const int k = p.k;
  const std::ptrdiff_t nb = (n + kMixBlock - 1) / kMixBlock;
  parallel_blocks(static_cast<int>(nb), threads, [&](int bb, int be) {
    double l[kMixMaxComponents];
    const std::ptrdiff_t begin = bb * kMixBlock;
    // A thread without blocks has bb = be = nb, so begin is at least n and its loop is empty.
    const std::ptrdiff_t end = std::min(n, be * kMixBlock);
    for (std::ptrdiff_t i = begin; i < end; ++i) {
      const double m = log_terms(cy[i], sy[i], p, l);
      double tot = 0.0;
      for (int j = 0; j < k; ++j) {
        l[j] = std::exp(l[j] - m);
        tot += l[j];
      }
      for (int j = 0; j < k; ++j) post[i + j * n] = l[j] / tot;
    }
  });
  return kMixOk;
}
