// The two Bessel quantities the kernels need once per call, from R's
// exponentially scaled Bessel functions where those are usable.
#ifndef VANOMIR_CALL_BESSEL_I_SCALED_H
#define VANOMIR_CALL_BESSEL_I_SCALED_H

namespace vanomir {

// log(I0(kappa) e^-kappa).
double log_bessel_i0e(double kappa);

// I1(kappa) / I0(kappa), both orders from one evaluation of R's routine.
double bessel_i1_i0(double kappa);

}  // namespace vanomir

#endif
