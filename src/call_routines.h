// The .Call routines registered with R.
#ifndef VANOMIR_CALL_ROUTINES_H
#define VANOMIR_CALL_ROUTINES_H

#include <Rinternals.h>

#include "vanomir.h"

extern "C" {
// The number of parameters in each declaration must equal the one given to CALLDEF in
// call_init.cpp, here 3, because R checks the arguments of .Call against the registered number.
// The casts in CALLDEF hide a mismatch from the compiler, so change both places together.
VANOMIR_API SEXP Ginv(SEXP rho, SEXP alpha, SEXP beta);
VANOMIR_API SEXP Rinv_lower_Amos_bound(SEXP rho, SEXP nu);
VANOMIR_API SEXP Rinv_upper_Amos_bound(SEXP rho, SEXP nu);
VANOMIR_API SEXP A_GCF(SEXP kappa, SEXP d);
VANOMIR_API SEXP Aprime_GCF(SEXP kappa, SEXP d, SEXP A);
VANOMIR_API SEXP solve_kappa_Newton_Fourier(SEXP rho, SEXP budget);
VANOMIR_API SEXP circ_density(SEXP y, SEXP theta, SEXP ignored, SEXP log_flag,
                              SEXP sum_flag, SEXP n_threads);
// Returns a 1 x 2 matrix of sums when sum_flag is nonzero, else one row per angle: 5 angles give 5
// x 2. The argument ignored is never read, but callers must still pass it to make up the 5
// registered arguments.
VANOMIR_API SEXP circ_score(SEXP y, SEXP theta, SEXP ignored, SEXP sum_flag,
                            SEXP n_threads);
VANOMIR_API SEXP circ_draw(SEXP n, SEXP mu, SEXP kappa, SEXP seed,
                           SEXP n_threads);
VANOMIR_API SEXP circ_density_recycled(SEXP x, SEXP mu, SEXP kappa,
                                       SEXP log_flag, SEXP n_threads);
VANOMIR_API SEXP circ_pvm(SEXP q, SEXP mu, SEXP kappa, SEXP from, SEXP lower_tail,
                          SEXP log_p, SEXP n_threads);
VANOMIR_API SEXP circ_qvm(SEXP p, SEXP mu, SEXP kappa, SEXP from, SEXP lower_tail,
                          SEXP log_p, SEXP n_threads, SEXP count_flag);
VANOMIR_API SEXP circ_resultant(SEXP y, SEXP w, SEXP group, SEXP ngroups,
                                SEXP n_threads);
VANOMIR_API SEXP circ_dispersion(SEXP y, SEXP ref, SEXP w, SEXP group,
                                 SEXP ngroups, SEXP n_threads);
VANOMIR_API SEXP circ_group_keys(SEXP x);
VANOMIR_API SEXP circ_int_range(SEXP x);
// An element of b that is NaN or outside [0, 1] gives NA in its own place and does not stop the
// others. The result is a list of kappa and four counts gathered over the whole vector.
VANOMIR_API SEXP circ_kappa_one_minus(SEXP b, SEXP maxit);
VANOMIR_API SEXP circ_resultant_keyed(SEXP y, SEXP w, SEXP group, SEXP keys,
                                      SEXP n_threads);
VANOMIR_API SEXP circ_dispersion_keyed(SEXP y, SEXP ref, SEXP w, SEXP group,
                                       SEXP keys, SEXP n_threads);
// The number of columns is length(y) / n_rows, so 12 values with n_rows = 4 make 3 columns, and mu
// and kappa then need at least 3 elements each. Every thread has work space for one column, so
// memory grows with threads times n_rows.
VANOMIR_API SEXP gof_edf(SEXP y, SEXP n_rows, SEXP mu, SEXP kappa,
                        SEXP statistic, SEXP n_threads);
VANOMIR_API SEXP vm_mix_estep(SEXP cy, SEXP sy, SEXP w, SEXP par,
                              SEXP posterior, SEXP n_threads);
VANOMIR_API SEXP vm_mix_information(SEXP cy, SEXP sy, SEXP w, SEXP par,
                                    SEXP prop_a1, SEXP n_threads);
// Returns the setting after any change, and a count passed in set stays in force after the call.
VANOMIR_API SEXP omp_thread_setting(SEXP set);
VANOMIR_API SEXP circ_density_mu_kappa(SEXP y, SEXP mu, SEXP kappa,
                                       SEXP log_flag, SEXP sum_flag,
                                       SEXP n_threads);
// Only the first elements of mu and kappa are used. A negative kappa is an error here, while
// circ_score gets its kappa from vm_transform and has no such check.
VANOMIR_API SEXP circ_score_mu_kappa(SEXP y, SEXP mu, SEXP kappa,
                                     SEXP sum_flag, SEXP n_threads);
VANOMIR_API SEXP circ_uniform_tail(SEXP x, SEXP n, SEXP projection);
// y is not scanned here: the length is length(y) - n_missing, so 10 angles with 2 missing report
// 8. A wrong count therefore shows only in the data, when the view is read.
VANOMIR_API SEXP circ_kept_view(SEXP y, SEXP n_missing);
// For y = (0.1, NaN, 2, NaN), from = 2 and count = 2 give 2 and 4. A count of 0 gives an empty
// vector whatever from is, and finding fewer than count is an error. Positions are integers unless
// y is longer than INT_MAX, when they are doubles.
VANOMIR_API SEXP circ_na_positions(SEXP y, SEXP from, SEXP count);
VANOMIR_API SEXP solve_kappa_start(SEXP rho, SEXP budget);
// Kernel density estimate.
VANOMIR_API SEXP circ_kde_bin(SEXP y, SEXP w, SEXP m, SEXP n_threads);
// k-sample and uniformity tests
VANOMIR_API SEXP perm_test(SEXP label, SEXP group_n, SEXP statistic,
                           SEXP tie_size, SEXP cs, SEXP sn, SEXP B, SEXP first,
                           SEXP seed, SEXP n_threads);
// Von Mises regression.
VANOMIR_API SEXP vm_reg_pass(SEXP y, SEXP w, SEXP x, SEXP z, SEXP theta,
                             SEXP what, SEXP n_threads);
// Circular summaries: the second-moment resultant pass, median and range.
VANOMIR_API SEXP circ_resultant_moments(SEXP y, SEXP w, SEXP group,
                                        SEXP ngroups, SEXP n_threads);
VANOMIR_API SEXP circ_order_stats(SEXP y, SEXP want_median);
VANOMIR_API SEXP circ_order_grouped(SEXP y, SEXP w, SEXP group, SEXP ngroups,
                                    SEXP want_median);
// von Mises-Fisher
VANOMIR_API SEXP vmf_log_norm_each(SEXP kappa, SEXP d);
VANOMIR_API SEXP vmf_solve_kappa_each(SEXP rho, SEXP d, SEXP maxit);
VANOMIR_API SEXP vmf_kappa_one_minus_each(SEXP b, SEXP d, SEXP maxit);
VANOMIR_API SEXP vmf_density(SEXP x, SEXP mu, SEXP kappa, SEXP log_flag, SEXP n_threads);
VANOMIR_API SEXP vmf_draw(SEXP n, SEXP mu, SEXP kappa, SEXP seed, SEXP n_threads);
VANOMIR_API SEXP vmf_sums(SEXP x, SEXP w, SEXP n_threads);
VANOMIR_API SEXP vmf_dispersion_sum(SEXP x, SEXP w, SEXP mu, SEXP n_threads);
// von Mises-Fisher mixtures
VANOMIR_API SEXP vmf_mix_estep(SEXP x, SEXP rp, SEXP ci, SEXP dims, SEXP w, SEXP bk,
                               SEXP mu, SEXP hard, SEXP posterior, SEXP n_threads);
VANOMIR_API SEXP vmf_row_norms(SEXP x, SEXP rp, SEXP ci, SEXP dims, SEXP n_threads);
}

#include <R_ext/Rdynload.h>

namespace vanomir {
// Registers the class of the kept-angles view (call_kept_angles.cpp).
void init_kept_angles(DllInfo *dll);
}  // namespace vanomir

#endif
