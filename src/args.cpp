/*
 * Length checks for R arguments that leave through Rf_error when x is too short, so control
 * returns to the caller only for an accepted length.
 */
#include "args.h"

void check_min_length(SEXP x, int min, const char *name) {
  int len = Rf_length(x);
  if (len < min)
    Rf_error("'%s' must have at least %d element%s, not %d", name, min,
             min == 1 ? "" : "s", len);
}

int check_recyclable(SEXP x, int n, const char *name) {
  int len = Rf_length(x);
  // An empty first argument accepts any length, even 0. With len = 1 and n = 1 the result is 0, as
  // nothing needs recycling.
  if (n == 0 || len >= n) return len == 1 && n > 1;
  if (len == 1) return 1;
  if (n == 1) Rf_error("'%s' must have length 1, not %d", name, len);
  Rf_error("'%s' must have length 1 or at least %d (the length of the first "
           "argument), not %d", name, n, len);
  return 0;
}

void check_covers(SEXP x, int n, const char *name) {
  int len = Rf_length(x);
  if (len < n)
    Rf_error("'%s' must have at least %d elements (the length of the first "
             "argument), not %d", name, n, len);
}
