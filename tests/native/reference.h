// Independent references for the native tests: closed forms of the Bessel
// ratio at half-integer orders, and the continued-fraction recurrence written
// out literally in long double.
#ifndef VANOMIR_NATIVE_REFERENCE_H
#define VANOMIR_NATIVE_REFERENCE_H

#include <cmath>

// A_d(x) = I_{d/2}(x) / I_{d/2-1}(x) for d = 1, 3, 5, from the spherical
// Bessel closed forms, written with t = tanh x.
inline double closed_ratio(double x, int d) {
  const long double X = x, t = std::tanh(X);
  switch (d) {
    case 1: return static_cast<double>(t);
    case 3: return static_cast<double>(1 / t - 1 / X);
    case 5: return static_cast<double>(((1 + 3 / (X * X)) * t - 3 / X) / (1 - t / X));
  }
  return NAN;
}

// The recurrence as first written: 1 + h formed from h, wider intermediates,
// capped so that a faulty input cannot hang the test.
inline long double literal_sum(long double x, long double b, long double tol,
                               long *iterations) {
  long double q = x * x * 0.25L, f = b + b, term = x / f, s = term;
  long double e = b * (b - 1), h = 0;
  long k = 0;
  if (std::fabs(term) > tol * s) {
    do {
      e += f;
      f += 2;
      const long double l = q * (h + 1);
      h = -l / (l + e);
      term *= h;
      s += term;
      ++k;
    } while (std::fabs(term) > tol * s && k < 10000000);
  }
  *iterations = k;
  return s;
}

// Amos-type bounds on R_nu(x) = I_{nu+1}(x) / I_nu(x), nu >= 0:
//   x / (nu + 1/2 + sqrt(x^2 + (nu + 3/2)^2)) <= R_nu(x)
//     <= x / (nu + 1/2 + sqrt(x^2 + (nu + 1/2)^2))   (Amos, 1974).
inline double amos_low(double x, double nu) {
  const long double X = x, N = nu;
  return static_cast<double>(X / (N + 0.5L + std::sqrt(X * X + (N + 1.5L) * (N + 1.5L))));
}
inline double amos_high(double x, double nu) {
  const long double X = x, N = nu;
  return static_cast<double>(X / (N + 0.5L + std::sqrt(X * X + (N + 0.5L) * (N + 0.5L))));
}

inline double rel_diff(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

#endif
