// Internal pieces of the Bessel-ratio numerics, shared by the scalar
// routines and reachable by the native tests. Not exported.
#ifndef VANOMIR_NUM_BESSEL_RATIO_H
#define VANOMIR_NUM_BESSEL_RATIO_H

namespace vanomir {

// Gauss continued-fraction sum for I_b(x)/I_{b-1}(x), forward, stopping as
// soon as |term| <= tol * sum. Meant for x >= 0; every out-of-domain input
// whose sum could never end gives NaN. *iterations (if not null) receives the
// number of iterations made.
double cf_ratio_sum(double x, double b, double tol, long *iterations);

// Large-argument expansion of I_b(x)/I_{b-1}(x), to double precision for
// x >= cf_ratio_switch(b, tol), b > 0.
double ratio_large_x(double x, double b);

// Its derivative in x, term by term, for x >= max(40, 16 b).
double ratio_large_x_deriv(double x, double b);

// cf_ratio_sum with tolerance t together with its derivative in x (*deriv).
double cf_ratio_sum_deriv(double x, double b, double t, double *deriv);

// A'_d(x) = dA/dx for d = 2 b, x > 0, b > 0, accurate to about 1e-13
// relative at every such x and b (see num_bessel_ratio.cpp).
double ratio_deriv(double x, double b);

// True for d > 0 so small that d / 2 + 1 rounds to 1: _A_GCF and _Aprime_GCF
// then work from order d + 2 with d itself, never with d / 2.
bool ratio_tiny_d(double d);

// A_d'(x) for such d and x > 0 finite, from A_2 and A_2'.
double ratio_deriv_tiny_d(double x, double d);

// True where _A_GCF takes the power series at kappa (kappa <= tol and
// kappa^2 <= tol d, or a negative or NaN kappa).
bool ratio_series_ok(double kappa, double d, double tol);

// Where the continued fraction hands over to the expansion, for order b > 0
// and tolerance tol >= 0: max(1e4, 16 b) for every tol above about 2e-11.
double cf_ratio_switch(double b, double tol);

// True where an order b < 1/2 is so small against x that the sum would
// cancel beyond tol; the ratio then comes from order b + 1.
bool cf_small_order(double x, double b, double tol);

// The ratio for x >= 0 with every guard: the sum below the switch, the
// expansion above it, NaN for inputs whose sum cannot end, and never above 1
// for b >= 1/2.
double ratio_gcf(double x, double b, double tol);

// out[i] = _A_GCF(kappa[i], d[d_recycled ? 0 : i], tol) for i < n, with
// several continued fractions evaluated side by side, in the widest form of
// lanes the CPU runs.
void ratio_gcf_many(const double *kappa, const double *d, bool d_recycled,
                    double tol, int n, double *out);

// The forms of lanes: plain arrays (everywhere) and AVX registers (x86-64
// CPUs with AVX2).
enum class RatioLanes { kPortable, kAvx };
bool ratio_gcf_lanes_available(RatioLanes kind);
RatioLanes ratio_gcf_lanes_best();

// ratio_gcf_many in a given form (the portable one if that form is not
// available here); every form gives the same values.
void ratio_gcf_many_with(RatioLanes kind, const double *kappa, const double *d,
                         bool d_recycled, double tol, int n, double *out);

}  // namespace vanomir

#endif
