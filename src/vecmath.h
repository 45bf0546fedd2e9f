// Element-wise cos, sin and exp over fixed-size batches of doubles, from the
// C library's vector variants where the build found them (libmvec) and the
// scalar functions otherwise.
//
// Every call of a batch routine handles exactly kVecBatch elements, and each
// element's result depends only on that element: the kernels pad a short
// final batch instead of finishing it with a scalar loop, so an observation
// gets the same bits wherever it falls in a thread's block.
#ifndef VANOMIR_VECMATH_H
#define VANOMIR_VECMATH_H

// A multiple of every vector width in use (8 doubles for AVX-512).
constexpr int kVecBatch = 64;

using VecBatchFn = void (*)(const double *x, double *out);

// One instruction set's batch routines; out may equal x.
struct VecMath {
  VecBatchFn cos;
  VecBatchFn sin;
  VecBatchFn exp;
  const char *name;
};

// The widest set this CPU runs. It reads the CPU's features on every call
// (cheap) and keeps no state; call it once per kernel call, outside the
// parallel region, so that every thread uses the same routines.
const VecMath &vec_math();

// The scalar set (the C library's cos, sin and exp), for comparison.
const VecMath &vec_math_scalar();

#endif
