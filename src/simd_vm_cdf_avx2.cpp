// The quadrature sum of the distribution function on 4-lane AVX2 vectors,
// with libmvec's AVX2 exp (within an ulp or so of the scalar one). Only
// reached on a CPU that has AVX2.
#include "dist_vm_cdf_lanes.h"
#include "simd_dispatch.h"
#include "num_constants.h"

#if defined(VANOMIR_HAVE_LIBMVEC) && defined(VANOMIR_SIMD_X86)

#include <immintrin.h>

namespace vanomir {

VANOMIR_TARGET_BEGIN("avx2")

extern "C" __m256d _ZGVdN4v_exp(__m256d);

double chord_sum_avx2(const double *x, const double *w, int n, double chord,
                      double other, double len, double sign, double shift,
                      double kappa) {
  const __m256d vlen = _mm256_set1_pd(len), vchord = _mm256_set1_pd(chord);
  const __m256d vhalf = _mm256_set1_pd(0.5), vtwo = _mm256_set1_pd(2.0);
  const __m256d vsk = _mm256_set1_pd(sign * kappa), vshift = _mm256_set1_pd(shift);
  const __m256d vo2 = _mm256_set1_pd(other * other);
  __m256d acc = _mm256_setzero_pd();
  for (int i = 0; i < n; i += 4) {
    const __m256d eta = _mm256_mul_pd(vlen, _mm256_loadu_pd(x + i));
    const __m256d g = _mm256_mul_pd(eta, _mm256_add_pd(vchord, _mm256_mul_pd(vhalf, eta)));
    const __m256d e = _ZGVdN4v_exp(_mm256_sub_pd(_mm256_mul_pd(vsk, g), vshift));
    const __m256d r = _mm256_sqrt_pd(_mm256_sub_pd(vo2, _mm256_mul_pd(vtwo, g)));
    acc = _mm256_add_pd(acc, _mm256_div_pd(_mm256_mul_pd(_mm256_loadu_pd(w + i), e), r));
  }
  alignas(32) double lane[4];
  _mm256_store_pd(lane, acc);
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

extern "C" __m256d _ZGVdN4v_sin(__m256d);
extern "C" __m256d _ZGVdN4v_cos(__m256d);

// series_tails_portable on 4 lanes, the same arithmetic in the same order,
// with libmvec's sin and cos; phi - sin(phi) both ways, blended by phi < 1.
// Two vectors at a time where there are eight values: the Horner chains
// are latency-bound, and two of them overlap (each lane's arithmetic is
// the same either way).
namespace {

const double kTaylor[10] = {
    -1.0 / 51090942171709440000.0, 1.0 / 121645100408832000.0,
    -1.0 / 355687428096000.0,      1.0 / 1307674368000.0,
    -1.0 / 6227020800.0,           1.0 / 39916800.0,
    -1.0 / 362880.0,               1.0 / 5040.0,
    -1.0 / 120.0,                  1.0 / 6.0};

struct TailStart {
  __m256d p, sin_phi, lambda;
};

inline TailStart tail_start(const double *phi) {
  const __m256d p = _mm256_loadu_pd(phi);
  const __m256d h = _mm256_mul_pd(_mm256_set1_pd(0.5), p);
  const __m256d sh = _ZGVdN4v_sin(h), ch = _ZGVdN4v_cos(h);
  return TailStart{p, _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), sh), ch),
                   _mm256_mul_pd(_mm256_set1_pd(-4.0), _mm256_mul_pd(sh, sh))};
}

inline __m256d tail_end(const TailStart &v, __m256d a) {
  const __m256d z = _mm256_mul_pd(v.p, v.p);
  __m256d t = _mm256_set1_pd(kTaylor[0]);
  for (int j = 1; j < 10; ++j) t = _mm256_add_pd(_mm256_set1_pd(kTaylor[j]), _mm256_mul_pd(z, t));
  const __m256d small = _mm256_mul_pd(_mm256_mul_pd(v.p, z), t);
  const __m256d large = _mm256_sub_pd(v.p, v.sin_phi);
  const __m256d rest =
      _mm256_blendv_pd(large, small, _mm256_cmp_pd(v.p, _mm256_set1_pd(1.0), _CMP_LT_OQ));
  return _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(v.sin_phi, a), _mm256_set1_pd(kPiHi)),
                       _mm256_div_pd(rest, _mm256_set1_pd(kTwoPiHi)));
}

}  // namespace

void series_tails_avx2(const double *phi, int n, const VmCdfKappa &k, double *out) {
  const int terms = k.series_terms;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const TailStart v = tail_start(phi + i), w = tail_start(phi + i + 4);
    __m256d a = _mm256_set1_pd(k.series[terms - 1]), b = a;
    for (int d = terms - 2; d >= 0; --d) {
      const __m256d c = _mm256_set1_pd(k.series[d]);
      a = _mm256_add_pd(_mm256_mul_pd(a, v.lambda), c);
      b = _mm256_add_pd(_mm256_mul_pd(b, w.lambda), c);
    }
    _mm256_storeu_pd(out + i, tail_end(v, a));
    _mm256_storeu_pd(out + i + 4, tail_end(w, b));
  }
  for (; i < n; i += 4) {
    const TailStart v = tail_start(phi + i);
    __m256d a = _mm256_set1_pd(k.series[terms - 1]);
    for (int d = terms - 2; d >= 0; --d)
      a = _mm256_add_pd(_mm256_mul_pd(a, v.lambda), _mm256_set1_pd(k.series[d]));
    _mm256_storeu_pd(out + i, tail_end(v, a));
  }
}

VANOMIR_TARGET_END

}  // namespace vanomir

#endif
