// Fuzz target for the scalar numerics: each input is decoded into arguments
// inside each routine's domain, and the routines' results are checked against
// what the mathematics guarantees (finite where defined, ordering of the
// bounds, monotonicity), not against the code's own formulas. Built with
// libFuzzer where clang has it, or driven by tests/fuzz/replay.cpp, which
// replays saved inputs and runs seeded random ones.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "num_newton_fourier.h"
#include "vanomir.h"

using namespace vanomir;

namespace {

[[noreturn]] void fail(const char *what, double a, double b, double c) {
  std::fprintf(stderr, "invariant failed: %s (%.17g, %.17g, %.17g)\n", what, a, b, c);
  std::abort();
}

// Hands out the input's bytes as arguments; once they run out, zeros.
struct Input {
  const uint8_t *p;
  size_t n;
  uint64_t bits() {
    uint64_t v = 0;
    const size_t k = n < 8 ? n : 8;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  double raw() {
    const uint64_t b = bits();
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
  }
  // A value >= 0: the magnitude of any finite double, or a boundary value.
  double nonneg() {
    static const double special[] = {0.0, 5e-324, 1e-300, 1e-6, 2e-6, 0.5, 1.0,
                                     8.0, 1e5, 1e14, 1e300, 1.7976931348623157e308};
    const double d = raw();
    if (std::isfinite(d)) return std::fabs(d);
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return special[b % (sizeof special / sizeof special[0])];
  }
  // A value in [0, 1): uniform, or 1 - 2^-k for k up to 53.
  double unit() {
    const uint64_t b = bits();
    if (b & 1) {
      const int k = 1 + int((b >> 1) % 53);
      return 1.0 - std::ldexp(1.0, -k);
    }
    return double(b >> 11) * 0x1.0p-53;
  }
};

constexpr double kTol = 1e-6;

void check_ratio(Input &in) {
  const double k1 = in.nonneg(), k2 = in.nonneg(), d = in.nonneg();
  if (!(d > 0)) return;
  const double a1 = _A_GCF(k1, d, kTol);
  if (!std::isfinite(a1) || a1 < 0) fail("A_d(kappa) finite and >= 0", k1, d, a1);
  if (d >= 1 && a1 > 1 + 4 * kTol) fail("A_d(kappa) <= 1 for d >= 1", k1, d, a1);
  const double lo = std::fmin(k1, k2), hi = std::fmax(k1, k2);
  const double alo = _A_GCF(lo, d, kTol), ahi = _A_GCF(hi, d, kTol);
  if (d >= 1 && alo > ahi * (1 + 4 * kTol)) fail("A_d increasing in kappa", lo, hi, d);
  const double dp = _Aprime_GCF(k1, d, NAN, kTol);
  // A'_d(0) = 1 / d, which overflows for d below 5.6e-309; A'_d is never
  // NaN, and finite wherever 1 / d is.
  if (std::isnan(dp) || (std::isfinite(1 / d) && !std::isfinite(dp)))
    fail("A'_d(kappa) finite where 1/d is, never NaN", k1, d, dp);
  if (d >= 1 && dp < 0) fail("A'_d(kappa) >= 0 for d >= 1", k1, d, dp);
}

void check_bounds(Input &in) {
  const double rho = in.unit(), nu = std::fmin(in.nonneg(), 1e300);
  // G^-1(rho; alpha, beta) = rho (alpha + sqrt(rho^2 alpha^2 + (1 - rho^2)
  // beta^2)) / (1 - rho^2) <= (2 alpha + |beta|) / (1 - rho): finite where
  // that is (with room for rounding), and it can overflow only beyond it.
  // The bounds are such G^-1 with alpha <= nu + 1/2 and beta <= nu + 2.
  const auto finite_below = [rho](double top) { return top / (1 - rho) < 1e307; };
  const double lo = _Rinv_lower_Amos_bound(rho, nu);
  const double up = _Rinv_upper_Amos_bound(rho, nu);
  if (std::isnan(lo) || std::isnan(up) || lo < 0 || up < 0 ||
      (finite_below(3 * nu + 3) && (std::isinf(lo) || std::isinf(up))))
    fail("bounds >= 0 on [0, 1), finite unless they overflow", rho, nu, lo);
  if (lo > up) fail("lower bound <= upper bound", rho, nu, lo - up);
  const double alpha = in.nonneg(), beta = in.nonneg();
  const double g = _Ginv(rho, alpha, beta);
  if (std::isnan(g) || g < 0 || (finite_below(2 * alpha + beta) && std::isinf(g)))
    fail("G inverse >= 0, finite unless it overflows", rho, alpha, g);
}

void check_solver(Input &in) {
  const double rho = in.unit();
  bool crossed = false;
  const double k = newton_fourier_kappa(rho, 100, &crossed);
  if (!std::isfinite(k) || k < 0) fail("solver finite and >= 0 on [0, 1)", rho, k, 0);
  const double lo = _Rinv_lower_Amos_bound(rho, 0), up = _Rinv_upper_Amos_bound(rho, 0);
  // The bounds hold the root, and the result never leaves them.
  if (k < lo || k > up) fail("solver inside the bounds that hold the root", rho, k, lo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Input in{data + 1, size - 1};
  switch (data[0] % 3) {
    case 0: check_ratio(in); break;
    case 1: check_bounds(in); break;
    default: check_solver(in); break;
  }
  return 0;
}
