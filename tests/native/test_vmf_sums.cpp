// The von Mises-Fisher column-sum loop: every instruction set gives the same
// bits as the baseline, and the sums match a long-double loop, with weights,
// NaN rows and a row off unit length, in the fused (few columns) and the
// two-read (many columns) forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "simd_vmf_sums.h"

using namespace vanomir;

namespace {

using SumsFn = Index (*)(const double *, Index, int, const double *, Index, Index,
                         CompensatedSum *, Index *);

TEST(VmfSums, InstructionSetsGiveTheSameBitsAndAccurateSums) {
  std::vector<SumsFn> sets = {vmf_sums_range_base};
#ifdef VANOMIR_SIMD_X86
  if (cpu_features().avx2) sets.push_back(vmf_sums_range_avx2);
#endif
  std::mt19937_64 gen(7);
  std::normal_distribution<double> nd;
  std::uniform_real_distribution<double> ud(0, 3);
  for (int d : {2, 3, 17, 2100}) {
    for (bool weighted : {false, true}) {
      const Index n = 1000 + 13;
      std::vector<double> x(n * d), w(n);
      for (Index i = 0; i < n; ++i) {
        double ss = 0;
        for (int j = 0; j < d; ++j) ss += (x[i + j * n] = nd(gen) + (j == 0 ? 3 : 0)) * x[i + j * n];
        for (int j = 0; j < d; ++j) x[i + j * n] /= std::sqrt(ss);
        w[i] = ud(gen);
      }
      x[5 + (d - 1) * n] = NAN;       // a missing row
      x[700] *= 1.001;                // off unit length, after the NaN row
      x[300 + n] = NAN;
      const double *wp = weighted ? w.data() : nullptr;
      std::vector<CompensatedSum> ref(d + 1);
      Index ref_bad = -1;
      const Index ref_nan = vmf_sums_range_base(x.data(), n, d, wp, 0, n, ref.data(), &ref_bad);
      EXPECT_EQ(ref_nan, 2);
      EXPECT_EQ(ref_bad, 700);
      for (int j = 0; j <= d; ++j) {
        long double s = 0;
        for (Index i = 0; i < n; ++i) {
          if (i == 5 || i == 300) continue;
          const long double v = j == 0 ? 1.0L : x[i + (j - 1) * n];
          s += weighted ? v * w[i] : v;
        }
        EXPECT_NEAR(ref[j].value(), static_cast<double>(s), 1e-13 * (1 + std::fabs(double(s))))
            << d << " " << j;
      }
      for (SumsFn fn : sets) {
        std::vector<CompensatedSum> got(d + 1);
        Index bad = -1;
        EXPECT_EQ(fn(x.data(), n, d, wp, 0, n, got.data(), &bad), ref_nan);
        EXPECT_EQ(bad, ref_bad);
        EXPECT_EQ(0, std::memcmp(got.data(), ref.data(), (d + 1) * sizeof(CompensatedSum))) << d;
      }
    }
  }
}

}  // namespace
