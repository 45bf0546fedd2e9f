// The kernels' loops over one thread's block, in one set per instruction set:
// vector cos, sin and exp from the C library's vector variants (libmvec)
// where the build found them, the scalar functions otherwise.
//
// Every observation of a block goes through the same vector routine: a
// block's tail is padded to a whole vector rather than finished with a scalar
// loop, so an observation gets the same bits wherever it falls in a block,
// whatever the thread count.
#ifndef VANOMIR_SIMD_KERNELS_H
#define VANOMIR_SIMD_KERNELS_H

#include "num_compensated_sum.h"
#include "frame_index.h"
#include "kern_resultant_sums.h"
#include "simd_dispatch.h"

namespace vanomir {

struct DensityArgs {
  double mu;
  double kappa;
  double c;  // the log normalising constant (see kern_vm.h)
  bool log_flag;
};

struct ScoreArgs {
  double mu;
  double kappa;
  double b;  // 2 kappa / (tan(mu/2)^2 + 1)
  double a;  // I1(kappa) / I0(kappa)
};

// One instruction set's loops over y[begin, end).
struct VecKernels {
  void (*density_each)(const double *y, Index begin, Index end,
                       const DensityArgs &args, double *out);
  double (*density_sum)(const double *y, Index begin, Index end,
                        const DensityArgs &args);
  void (*score_each)(const double *y, Index begin, Index end,
                     const ScoreArgs &args, double *out1, double *out2);
  void (*score_sum)(const double *y, Index begin, Index end, const ScoreArgs &args,
                    double sum[2]);
  // The resultant kernel (kern_resultant_loops.h); w may be null (weights 1).
  void (*resultant_sum)(const double *y, const double *w, Index begin, Index end,
                        ResultantSums &acc);
  void (*dispersion_sum)(const double *y, const double *w, Index begin, Index end,
                         double ref, CompensatedSum &acc);
  void (*cos_sin_each)(const double *y, int m, double *c, double *s);
  void (*half_sin_each)(const double *d, int m, double *out);
  const char *name;
};

// The widest set this CPU runs (simd_dispatch.h). Call it once per kernel
// call, outside the parallel region.
const VecKernels &vec_kernels();

// The set built on the C library's scalar cos, sin and exp.
const VecKernels &vec_kernels_scalar();

#ifdef VANOMIR_HAVE_LIBMVEC
const VecKernels &vec_kernels_sse2();
#ifdef VANOMIR_SIMD_X86
const VecKernels &vec_kernels_avx2();
const VecKernels &vec_kernels_avx512();
#endif
#endif

}  // namespace vanomir

#endif
