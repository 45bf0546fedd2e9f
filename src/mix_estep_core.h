// E-step of the von Mises mixture EM over raw arrays, free of R types so that
// native tests can drive it. `threads` is a team size already capped by
// kernel_threads().
#ifndef VANOMIR_MIX_ESTEP_CORE_H
#define VANOMIR_MIX_ESTEP_CORE_H

#include <cstddef>

// The most components one call handles: a observation's k log-densities live
// in a stack array.
constexpr int kMixMaxComponents = 64;

// Observations per reduction block. Each block is summed in index order and
// the blocks are added in block order, so sums do not depend on how blocks
// are spread over threads.
constexpr std::ptrdiff_t kMixBlock = 2048;

// Component j's weighted log-density at angle y is
//   b[j] + kappa[j] * (cos(y) cmu[j] + sin(y) smu[j] - 1),
// b[j] = log(prop[j]) - log(2 pi) - log(I0(kappa[j]) exp(-kappa[j])).
// The angles enter through their cosines cy and sines sy.
struct MixParams {
  int k;
  const double *b;
  const double *kappa;
  const double *cmu;
  const double *smu;
};

enum MixStatus { kMixOk = 0, kMixNoMemory = 1, kMixTooManyComponents = 2 };

// Weighted sufficient statistics of the posteriors r[i, j] into
// stats[0 .. 3k]: sum w r (k values), sum w r cos y (k), sum w r sin y (k),
// then the log-likelihood sum w log sum_j exp(l_j). w may be null (all 1).
// Bit-identical for every thread count.
int mix_estep_sums(const double *cy, const double *sy, const double *w,
                   std::ptrdiff_t n, const MixParams &p, int threads,
                   double *stats);

// Posterior probabilities r[i, j] into post[i + j n] (column-major n x k).
int mix_estep_posterior(const double *cy, const double *sy, std::ptrdiff_t n,
                        const MixParams &p, int threads, double *post);

#endif
