// The quadrature sum of the distribution function on 4-lane AVX2 vectors,
// with libmvec's AVX2 exp (within an ulp or so of the scalar one). Only
// reached on a CPU that has AVX2.
#include "dist_vm_cdf_lanes.h"
#include "simd_dispatch.h"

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

VANOMIR_TARGET_END

}  // namespace vanomir

#endif
