// E-step of the von Mises-Fisher mixture EM over raw arrays, free of R types
// so that native tests can drive it. Observations are the rows of an n x d
// matrix, dense (column-major, as R stores it) or sparse (row-compressed:
// the row pointers, column indices and values of each row).
#ifndef VANOMIR_KERN_VMF_ESTEP_H
#define VANOMIR_KERN_VMF_ESTEP_H

#include <cstddef>

#include "frame_index.h"

namespace vanomir {

// A chunk's log-terms live in a stack array of kVmfScratch doubles (32 KiB,
// the L1 cache of most processors), k rows of chunk_rows(k) observations.
constexpr int kVmfScratch = 4096;
constexpr int kVmfMaxComponents = 512;

// Component j's weighted log-density at x_i is b[j] + kappa[j] x_i' mu_j,
// with b[j] = log(prop[j]) + log C_d(kappa[j]) supplied by the caller.
// mu: the k x d matrix of mean directions, column-major (mu[c k + j]).
struct VmfParams {
  int k;
  Index d;
  const double *b;
  const double *kappa;
  const double *mu;
};

// The rows: dense x[i + c n] (p, ci null), or sparse, row i's entries at
// positions p[i] .. p[i + 1] - 1 of ci (column) and x (value).
struct VmfRows {
  Index n;
  const double *x;
  const int *p;
  const int *ci;
};

enum class VmfStatus { Ok, NoMemory, BadArgs, Stopped };

// The width of vmf_estep_sums' output: k weights, the k x d resultants, the
// log-likelihood.
inline Index vmf_estep_width(int k, Index d) {
  return static_cast<Index>(k) * (d + 1) + 1;
}

// Weighted sums of the posteriors r[i, j] into stats: sum w r (k values),
// then the resultant sum w r x (k x d, column-major), then the
// log-likelihood sum w log sum_j exp(l_ij). With `hard`, r[i, j] is 1 for
// the first j of largest l_ij and 0 otherwise (the log-likelihood is the
// mixture's all the same). w may be null (all 1). Bit-identical for every
// thread count: rows go in blocks whose size depends on n, d and k alone,
// each summed in a fixed order, and the blocks are added in block order.
VmfStatus vmf_estep_sums(const VmfRows &x, const double *w, const VmfParams &p,
                         bool hard, int threads, double *stats, Poll poll = Poll{});

// Posterior probabilities (or, with `hard`, 0/1 assignments) into
// post[i + j n], the n x k matrix.
VmfStatus vmf_estep_posterior(const VmfRows &x, const VmfParams &p, bool hard,
                              int threads, double *post, Poll poll = Poll{});

// The squared length of every row into len2[0 .. n): NaN for a row with a
// missing value, else +Inf for one with an infinite value. Rows go in
// static blocks of the team; each row's sum runs over its columns in order,
// so the values do not depend on the thread count.
VmfStatus vmf_row_norms2(const VmfRows &x, Index d, int threads, double *len2,
                         Poll poll = Poll{});

}  // namespace vanomir

#endif
