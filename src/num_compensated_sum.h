// A compensated sum, for the deterministic block reductions and the vector
// lanes that feed them.
#ifndef VANOMIR_NUM_COMPENSATED_SUM_H
#define VANOMIR_NUM_COMPENSATED_SUM_H

namespace vanomir {

// Knuth's two-sum, branch-free: s = fl(a + b) and its rounding error e,
// a + b = s + e exactly (with each operation rounded once).
inline void two_sum(double a, double b, double &s, double &e) {
  s = a + b;
  const double z = s - a;
  e = (a - (s - z)) + (b - z);
}

// A compensated sum (Neumaier's, with the branch-free two-sum of Knuth for
// the rounding error of each addition): the error of a sum of m terms is
// within about 2 eps |sum| + m eps^2 sum |x|, not the eps sum |x| of a plain
// sum. The error terms are exact, so combining two sums loses nothing beyond
// one more rounding of each part. The compiler must not reassociate (no
// -ffast-math) nor contract into FMA (the package builds with
// -ffp-contract=off where the compiler has it; two-sum is exact either way
// as long as each operation is rounded once).
struct CompensatedSum {
  double sum = 0.0;
  double comp = 0.0;

  void add(double x) {
    double t, e;
    vanomir::two_sum(sum, x, t, e);
    comp += e;
    sum = t;
  }
  void combine(const CompensatedSum &o) {
    add(o.sum);
    add(o.comp);
  }
  double value() const { return sum + comp; }
};

// A plain sum with the same interface, for reductions that keep the
// kernels' own (uncompensated) rounding.
struct PlainSum {
  double sum = 0.0;
  void combine(const PlainSum &o) { sum += o.sum; }
};

}  // namespace vanomir

#endif
