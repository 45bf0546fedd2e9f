// The von Mises distribution function on arcs, for single values and for
// callers that sum it (mixtures). Free of R types; safe from any thread.
#ifndef VANOMIR_DIST_VM_CDF_H
#define VANOMIR_DIST_VM_CDF_H

#include "frame_index.h"

namespace vanomir {

// What the distribution function needs of the concentration alone. Build it
// once per distinct kappa with vm_cdf_kappa() and pass it to vm_cdf().
// The sum over a Gauss-Legendre rule of n points (a multiple of 4) that the
// quadrature runs on: plain C++, or AVX2 with the C library's vector exp
// where the CPU and the build have them.
typedef double (*VmChordSum)(const double *x, const double *w, int n, double chord,
                             double other, double len, double sign, double shift,
                             double kappa);

struct VmCdfKappa;
// T(phi_i) for i < n (a multiple of 4): the Fourier series' tail from the
// anti-mode out to the distance phi_i in (0, pi) (dist_vm_cdf.cpp), lane by
// lane, so that a value does not depend on its neighbours.
typedef void (*VmSeriesTails)(const double *phi, int n, const VmCdfKappa &k, double *out);

// The largest concentration whose tails come from the Fourier series, and
// the most terms that series takes there.
constexpr double kVmCdfSeriesKappa = 3.0;
constexpr int kVmCdfSeriesMaxTerms = 32;

struct VmCdfKappa {
  double kappa;
  // The scale c = max(kappa, 1) times the integral of exp(-kappa (1 - cos s))
  // over [0, pi] (pi I0(kappa) e^-kappa), by the same quadrature as the arcs.
  double half_turn;
  // 0: the quadrature; 1: uniform (kappa = 0, or so small that the density
  // is constant in double precision); 2: point mass (kappa = Inf); 3: NaN
  // (kappa NaN or negative).
  int kind;
  VmChordSum chord_sum;
  // For kappa up to kVmCdfSeriesKappa, the tail from the anti-mode as a
  // polynomial in lambda = -4 cos^2(s / 2) (dist_vm_cdf.cpp): series_terms
  // coefficients, lowest degree first; 0 terms where the quadrature is used.
  int series_terms;
  double series[kVmCdfSeriesMaxTerms];
  VmSeriesTails tails;
};

VmCdfKappa vm_cdf_kappa(double kappa);

// The probability of the arc that runs counter-clockwise from `from` to q,
// its length being q - from, exactly, reduced by whole turns of 2 pi itself
// into [0, 2 pi) (beyond 2^40 first modulo the double 2 * pi), under the von
// Mises distribution with location mu; with lower_tail false, of the rest of
// the turn, up to from + 2 pi. q equal to from + 2 pi as a double (the sum
// with the double 2 * pi, or the double nearest the exact sum) is the whole
// turn, as is q - from between the double 2 * pi and 2 pi. log_p gives the
// natural log. NaN for any NaN or infinite angle.
double vm_cdf(double q, double mu, double from, const VmCdfKappa &k,
              bool lower_tail, bool log_p);

// The arcs whose start lies within 1e-10 of the anti-mode (the default
// start, mu - pi, does) under a concentration that has the series: each
// is one tail, T(phi) -/+ T(delta), phi the distance of q from the
// anti-mode. vm_cdf takes that route itself wherever it applies, and
// vm_cdf_batch runs the same route over many angles with the tails in
// vector lanes, so both give the same bits.
struct VmCdfStart {
  bool ok;         // the start qualifies
  double delta;    // its signed distance past the anti-mode
  double t_delta;  // T(delta), odd in delta
};
VmCdfStart vm_cdf_start(double mu, double from, const VmCdfKappa &k);

// vm_cdf(q[i], mu, from, k, lower_tail, log_p) into out[i], i < n.
void vm_cdf_batch(const double *q, Index n, double mu, double from, const VmCdfKappa &k,
                  bool lower_tail, bool log_p, double *out);

// vm_cdf with the concentration's part built on the spot.
double pvm_scalar(double q, double mu, double kappa, double from,
                  bool lower_tail, bool log_p);

// The density at angle x (log density with log_d), normalised with the same
// quadrature as vm_cdf, so that a Newton step on vm_cdf sees a consistent
// derivative.
double vm_cdf_density(double x, double mu, const VmCdfKappa &k, bool log_d);

// The quantile: the q in [from, from + 2 pi] with vm_cdf(q, mu, from, k,
// lower_tail, log_p) = p, to a few ulps. The tail below 1/2 is solved, by
// Newton's method (on its log where it is small) kept inside a shrinking
// bracket; *evaluations (if not null) receives the number of evaluations of
// the distribution function. p = 0 gives from, p = 1 from + 2 pi; p = 1/2
// from the anti-mode gives mu. NaN for p outside [0, 1] (log p > 0).
double vm_quantile(double p, double mu, double from, const VmCdfKappa &k,
                   bool lower_tail, bool log_p, int *evaluations);

// Threaded loops over vectors: out[i] = vm_cdf(q[i], mu[i], from[i], kappa[i])
// for i < n, where a parameter of length 1 (its flag *_one set) is recycled
// and any other has n elements. The concentration's part is rebuilt only
// when kappa changes from one element to the next. `threads` is a team size
// from team_threads().
struct VmCdfArgs {
  const double *mu, *kappa, *from;
  bool mu_one, kappa_one, from_one;
  bool lower_tail, log_p;
};
// With a poll, the kernel stops early when it returns true and sets *stopped
// (the results are then incomplete).
void pvm_each(const double *q, Index n, const VmCdfArgs &a, int threads, double *out,
              Poll poll = Poll{}, bool *stopped = nullptr);

// The same for vm_quantile; the evaluations of the distribution function
// are added up into *evaluations (if not null).
void qvm_each(const double *p, Index n, const VmCdfArgs &a, int threads, double *out,
              double *evaluations, Poll poll = Poll{}, bool *stopped = nullptr);

}  // namespace vanomir

#endif
