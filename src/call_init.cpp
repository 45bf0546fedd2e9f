// Registration of the .Call routines, and the fork guard.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "call_routines.h"
#include "frame_threads.h"

// The .Call entries are C functions over the package's internals.
using namespace vanomir;

// void (*)(void) converts to and from any function type without a warning.
#define CALLDEF(name, nargs) \
  { #name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&name)), nargs }

namespace vanomir {
namespace {

const R_CallMethodDef call_routines[] = {
    CALLDEF(Ginv, 3),
    CALLDEF(Rinv_lower_Amos_bound, 2),
    CALLDEF(Rinv_upper_Amos_bound, 2),
    CALLDEF(A_GCF, 2),
    CALLDEF(Aprime_GCF, 3),
    CALLDEF(solve_kappa_Newton_Fourier, 2),
    CALLDEF(circ_density, 6),
    CALLDEF(circ_score, 5),
    CALLDEF(circ_draw, 5),
    CALLDEF(circ_density_recycled, 5),
    CALLDEF(circ_pvm, 7),
    CALLDEF(circ_qvm, 8),
    CALLDEF(circ_resultant, 5),
    CALLDEF(circ_dispersion, 6),
    CALLDEF(circ_group_keys, 1),
    CALLDEF(circ_int_range, 1),
    CALLDEF(circ_resultant_keyed, 5),
    CALLDEF(circ_dispersion_keyed, 6),
    CALLDEF(circ_kappa_one_minus, 2),
    CALLDEF(gof_edf, 6),
    CALLDEF(vm_mix_estep, 6),
    CALLDEF(vm_mix_information, 6),
    CALLDEF(omp_thread_setting, 1),
    CALLDEF(circ_density_mu_kappa, 6),
    CALLDEF(circ_score_mu_kappa, 5),
    CALLDEF(circ_uniform_tail, 3),
    CALLDEF(circ_kept_view, 2),
    CALLDEF(circ_na_positions, 3),
    CALLDEF(solve_kappa_start, 2),
    // Kernel density estimate.
    CALLDEF(circ_kde_bin, 4),
    // k-sample and uniformity tests
    CALLDEF(perm_test, 10),
    // Von Mises regression.
    CALLDEF(vm_reg_pass, 7),
    // Circular summaries: the second-moment resultant pass, median and range.
    CALLDEF(circ_resultant_moments, 5),
    CALLDEF(circ_order_stats, 2),
    CALLDEF(circ_order_grouped, 5),
    // von Mises-Fisher
    CALLDEF(vmf_log_norm_each, 2),
    CALLDEF(vmf_solve_kappa_each, 3),
    CALLDEF(vmf_kappa_one_minus_each, 3),
    CALLDEF(vmf_density, 5),
    CALLDEF(vmf_draw, 5),
    CALLDEF(vmf_sums, 3),
    CALLDEF(vmf_dispersion_sum, 4),
    // von Mises-Fisher mixtures
    CALLDEF(vmf_mix_estep, 10),
    CALLDEF(vmf_row_norms, 5),
    {nullptr, nullptr, 0}};

}  // namespace
}  // namespace vanomir

extern "C" VANOMIR_API void R_init_vanomir(DllInfo *dll) {
  R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
  install_fork_guard();
  init_kept_angles(dll);
}
