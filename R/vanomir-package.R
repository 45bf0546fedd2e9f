#' vanomir: fast von Mises distribution tools for circular data
#'
#' Circular statistics built on the von Mises distribution, with a
#' multi-threaded C++ core: the distribution's functions, maximum-likelihood
#' fits (also per group, from sufficient statistics, over chunks and inside a
#' database), mixtures fitted by EM, tests of uniformity and of fit, plots
#' around the circle, and numerics for the concentration parameter. Angles
#' are radians by default; degrees, and the objects of the circular package
#' with their own units, zero and rotation, are read and answered in their
#' own conventions ([vanomir-units]).
#'
#' @section The functions, by family:
#' * **The distribution:** [dvm()] (density), [pvm()] (distribution
#'   function), [qvm()] (quantiles), [rvm()] (random angles), [vm_arc()]
#'   (the shortest arc holding a probability); for optimisers,
#'   [vm_loglik()] and [vm_score()].
#' * **Fits:** [vm_fit()], with the methods of a fitted model
#'   ([summary.vm_fit()], [confint.vm_fit()], [residuals.vm_fit()],
#'   [simulate.vm_fit()], [plot.vm_fit()], [tidy.vm_fit()]); per group,
#'   [vm_fit_grouped].
#' * **Large data:** [vm_stats()] (sufficient statistics that combine
#'   exactly), [vm_stats_chunks()] (over chunks and files),
#'   [vm_stats.tbl_lazy()] (inside a database).
#' * **Tests:** [rayleigh_test()] (uniformity, and the V-test),
#'   [vm_gof()] (goodness of fit of the von Mises model).
#' * **Mixtures:** [vm_mix()], with [summary.vm_mix()], [predict.vm_mix()],
#'   [plot.vm_mix()] and [tidy.vm_mix()]; [dvm_mix()], [pvm_mix()] and
#'   [rvm_mix()].
#' * **The concentration:** [solve_kappa()] (the kappa of a mean resultant
#'   length), [bessel_ratio()] (\eqn{A_d(\kappa)}{A_d(kappa)} and its
#'   derivative), [kappa_bounds()] (Amos-type bounds for its inverse, and
#'   the inverse of G).
#' * **ggplot2 and broom:** [autoplot.vm_fit()], [geom_rose()],
#'   [stat_circ_density()] and
#'   [coord_circ()]; [augment.vm_fit()] and [augment.vm_mix()].
#' * **Data:** [wind], 310 wind directions.
#'
#' The vignettes: `vignette("getting-started", package = "vanomir")` (a
#' first fit, its picture, tests and mixtures) and `vignette("large-data",
#' package = "vanomir")` (sufficient statistics, grouped fits, databases).
#'
#' @section Names shared with CircStats:
#' The CircStats package also exports `dvm()`, `pvm()` and `rvm()`, with
#' other meanings: its `pvm()` is the probability of the arc
#' from 0, so with CircStats attached a call `pvm(1, 0, 2)` gives 0.3896
#' (the arc from 0 to 1), where vanomir's gives 0.8896 (the arc from the
#' anti-mode \eqn{-\pi}{-pi} to 1). Whichever package is attached last
#' masks the other's functions. With both attached, write `vanomir::dvm()`,
#' `vanomir::pvm()` and `vanomir::rvm()`.
#'
#' @section Threads, forks and interrupts:
#' Every function that runs native code over a vector takes `threads`; its
#' default is the option `vanomir.threads`, or 1. Requests above the number
#' of processors (or the OpenMP thread limit) are capped.
#'
#' * A process forked from one that has already run threads (for example a
#'   worker of [parallel::mclapply()]) computes on one thread: the OpenMP
#'   runtime's thread pool does not survive `fork()`. On Linux this holds
#'   even when the package is loaded for the first time in the child, after
#'   another package ran OpenMP threads in the parent: the child is
#'   recognised by the auxiliary vector it shares with its parent. Elsewhere,
#'   and on Linux when the parent has already exited, such a child is not
#'   recognised; load the package (`library(vanomir)`) in the parent before
#'   forking, or pass `threads = 1` in the workers.
#' * Under an address-space limit (`ulimit -v`) the team is cut to the
#'   workers whose stacks fit, since the OpenMP runtime would end the whole
#'   process if it could not create a thread. Other limits on the number of
#'   threads (`ulimit -u`, a container's process limit) are not seen: if
#'   they are tight, use fewer threads.
#' * Long computations can be interrupted (Ctrl-C, or `SIGINT`): they stop
#'   within a fraction of a second and signal R's `interrupt` condition,
#'   which [tryCatch()] can catch; the session goes on as before.
#'
#' @examples
#' fit <- vm_fit(wind)
#' fit
#' rayleigh_test(wind)$p.value
#' plot(fit, template = "geographics")
#' pvm(1, mu = 0, kappa = 2)             # from -pi to 1
#' vanomir::pvm(1, mu = 0, kappa = 2)    # the same, whatever is attached
#' @useDynLib vanomir, .registration = TRUE
#' @importFrom stats coef confint fitted logLik nobs predict residuals simulate
#' @importFrom stats runif
#'   vcov
"_PACKAGE"
