// The .Call routines registered with R.
#ifndef VANOMIR_ROUTINES_H
#define VANOMIR_ROUTINES_H

#include <Rinternals.h>

#include "vanomir.h"

extern "C" {
// .Call passes each argument as a SEXP, so the parameter count here must match the registration
// and the R call.
VANOMIR_API SEXP circ_density(SEXP y, SEXP theta, SEXP ignored, SEXP log_flag,
                              SEXP sum_flag, SEXP n_threads);
VANOMIR_API SEXP circ_score(SEXP y, SEXP theta, SEXP ignored, SEXP sum_flag,
                            SEXP n_threads);
}

#endif
