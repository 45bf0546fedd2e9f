/* Public C interface of the vanomir native library.
 *
 * The scalar routines take and return plain doubles and touch no shared
 * state, so native callers may use them from any thread. They are exported
 * from the shared library but not registered with R. */
#ifndef VANOMIR_H
#define VANOMIR_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VANOMIR_API __attribute__((visibility("default")))
#else
#define VANOMIR_API
#endif

/* Bessel ratio A_d(kappa) = I_{d/2}(kappa) / I_{d/2-1}(kappa): Gauss's
 * continued fraction for kappa > tol, summed until a term is no larger than
 * tol times the sum (a large-kappa expansion beyond its useful range), and
 * the power series at or below tol. */
VANOMIR_API double _A_GCF(double kappa, double d, double tol);

/* The continued fraction alone for I_b(x) / I_{b-1}(x), whatever x is; the
 * third argument is not read. Equals _A_GCF(x, 2 b, tol) for x > tol. */
VANOMIR_API double _mycfG(double x, double b, double ignored, double tol);

/* dA_d/dkappa. A is the caller's A_d(kappa), or NaN to have it computed. */
VANOMIR_API double _Aprime_GCF(double kappa, double d, double A, double tol);

/* Inverse of G(t) = t / (alpha + sqrt(t^2 + beta^2)). */
VANOMIR_API double _Ginv(double rho, double alpha, double beta);

/* Lower and upper bounds for the kappa with I_{nu+1}(kappa)/I_nu(kappa) = rho. */
VANOMIR_API double _Rinv_lower_Amos_bound(double rho, double nu);
VANOMIR_API double _Rinv_upper_Amos_bound(double rho, double nu);

#ifdef __cplusplus
}
#endif

#endif
