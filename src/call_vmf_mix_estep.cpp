// .Call entries: one E-step of the von Mises-Fisher mixture EM over the rows
// of a dense or sparse matrix, and the rows' squared lengths.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>

#include "call_interrupt.h"
#include "call_routines.h"
#include "frame_threads.h"
#include "kern_vmf_estep.h"

using namespace vanomir;

namespace {

// The row arguments shared by the entries: x, rp, ci, dims as for
// vmf_mix_estep; returns c(n, d) in n, d.
void check_rows(SEXP x, SEXP rp, SEXP ci, SEXP dims, int *n_out, int *d_out) {
  if (TYPEOF(dims) != INTSXP || Rf_xlength(dims) != 2)
    Rf_error("'dims' must be an integer vector c(n, d)");
  const int n = INTEGER(dims)[0], d = INTEGER(dims)[1];
  if (n == NA_INTEGER || n < 0 || d == NA_INTEGER || d < 1)
    Rf_error("'dims' must hold n >= 0 and d >= 1");
  if (TYPEOF(x) != REALSXP) Rf_error("'x' must be a double vector");
  if (!Rf_isNull(rp)) {
    if (TYPEOF(rp) != INTSXP || Rf_xlength(rp) != static_cast<R_xlen_t>(n) + 1)
      Rf_error("'rp' must be NULL or n + 1 integer row pointers");
    if (TYPEOF(ci) != INTSXP || Rf_xlength(ci) != Rf_xlength(x))
      Rf_error("'ci' must hold a column index for every value of 'x'");
    const int *p = INTEGER(rp), *c = INTEGER(ci);
    if (p[0] != 0) Rf_error("'rp' must start at 0");
    for (int i = 0; i < n; ++i)
      if (p[i + 1] < p[i]) Rf_error("'rp' must not decrease");
    if (static_cast<R_xlen_t>(p[n]) != Rf_xlength(x))
      Rf_error("'rp' must end at the number of values of 'x'");
    for (R_xlen_t q = 0; q < Rf_xlength(ci); ++q)
      if (c[q] < 0 || c[q] >= d) Rf_error("'ci' must hold column indices in [0, d)");
  } else {
    if (!Rf_isNull(ci)) Rf_error("'ci' must be NULL for dense rows");
    if (static_cast<double>(Rf_xlength(x)) !=
        static_cast<double>(n) * static_cast<double>(d))
      Rf_error("'x' must hold n d values");
  }
  *n_out = n;
  *d_out = d;
}

// Every argument is checked here, before anything is allocated, so that an
// error leaves no C++ object behind.
bool is_flag(SEXP x) {
  return (TYPEOF(x) == LGLSXP || TYPEOF(x) == INTSXP) && Rf_xlength(x) >= 1;
}

}  // namespace

// x: the dense n x d matrix (column-major doubles), or the stored values of
// sparse rows; rp, ci: NULL (dense) or the n + 1 row pointers and the column
// indices (0-based) of the row-compressed rows; dims: c(n, d); w: NULL or n
// frequency weights; bk: the k values of b = log(prop) + log C_d(kappa),
// then the k concentrations; mu: the k x d mean directions; hard,
// posterior: flags. Returns the sums of vmf_estep_sums (kern_vmf_estep.h),
// or with `posterior` the n x k matrix of posteriors.
extern "C" SEXP vmf_mix_estep(SEXP x, SEXP rp, SEXP ci, SEXP dims, SEXP w, SEXP bk,
                              SEXP mu, SEXP hard, SEXP posterior, SEXP n_threads) {
  int n, d;
  check_rows(x, rp, ci, dims, &n, &d);
  const bool sparse = !Rf_isNull(rp);
  const bool weighted = !Rf_isNull(w);
  if (weighted && (TYPEOF(w) != REALSXP || Rf_xlength(w) != n))
    Rf_error("'w' must be NULL or n doubles");
  if (TYPEOF(bk) != REALSXP || Rf_xlength(bk) < 2 || Rf_xlength(bk) % 2 != 0 ||
      Rf_xlength(bk) / 2 > kVmfMaxComponents)
    Rf_error("'bk' must hold 2 k doubles for 1 <= k <= %d", kVmfMaxComponents);
  const int k = static_cast<int>(Rf_xlength(bk) / 2);
  if (TYPEOF(mu) != REALSXP ||
      static_cast<double>(Rf_xlength(mu)) != static_cast<double>(k) * d)
    Rf_error("'mu' must hold k d doubles");
  if (!is_flag(hard) || !is_flag(posterior))
    Rf_error("'hard' and 'posterior' must be logical flags");
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) < 1)
    Rf_error("'n_threads' must be an integer vector of at least 1 element");
  const bool post = INTEGER(posterior)[0] != 0, hd = INTEGER(hard)[0] != 0;
  const double width = static_cast<double>(k) * (static_cast<double>(d) + 1) + 1;
  if (!post && width > static_cast<double>(R_XLEN_T_MAX))
    Rf_error("too many sums for one vector");

  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const VmfRows rows{n, REAL(x), sparse ? INTEGER(rp) : nullptr,
                     sparse ? INTEGER(ci) : nullptr};
  const double *pb = REAL(bk);
  const VmfParams p{k, d, pb, pb + k, REAL(mu)};
  SEXP out = PROTECT(post ? Rf_allocMatrix(REALSXP, n, k)
                          : Rf_allocVector(REALSXP, vmf_estep_width(k, d)));
  const VmfStatus status =
      post ? vmf_estep_posterior(rows, p, hd, threads, REAL(out), interrupt_poll())
           : vmf_estep_sums(rows, weighted ? REAL(w) : nullptr, p, hd, threads,
                            REAL(out), interrupt_poll());
  if (status == VmfStatus::NoMemory) Rf_error("vmf_mix_estep: out of memory");
  if (status == VmfStatus::BadArgs) Rf_error("vmf_mix_estep: bad arguments");
  if (status == VmfStatus::Stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  UNPROTECT(1);
  return out;
}

// x, rp, ci, dims as for vmf_mix_estep. Returns the n squared row lengths
// (NaN for a row with a missing value, Inf for one with an infinite value).
extern "C" SEXP vmf_row_norms(SEXP x, SEXP rp, SEXP ci, SEXP dims, SEXP n_threads) {
  int n, d;
  check_rows(x, rp, ci, dims, &n, &d);
  if (TYPEOF(n_threads) != INTSXP || Rf_xlength(n_threads) < 1)
    Rf_error("'n_threads' must be an integer vector of at least 1 element");
  const bool sparse = !Rf_isNull(rp);
  const int threads = team_threads(INTEGER(n_threads)[0], n);
  const VmfRows rows{n, REAL(x), sparse ? INTEGER(rp) : nullptr,
                     sparse ? INTEGER(ci) : nullptr};
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  const VmfStatus status = vmf_row_norms2(rows, d, threads, REAL(out), interrupt_poll());
  if (status == VmfStatus::BadArgs) Rf_error("vmf_row_norms: bad arguments");
  if (status == VmfStatus::Stopped) {
    UNPROTECT(1);
    reraise_interrupt();
  }
  UNPROTECT(1);
  return out;
}
