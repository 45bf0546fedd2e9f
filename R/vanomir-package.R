#' vanomir: fast von Mises distribution tools for circular data
#'
#' Density, log-likelihood, score, random generation and maximum-likelihood
#' fitting for the von Mises distribution, with a multi-threaded C++ core, and
#' numerics for its concentration parameter.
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
#' @keywords internal
#' @useDynLib vanomir, .registration = TRUE
#' @importFrom stats coef confint fitted logLik nobs predict residuals simulate
#'   vcov
"_PACKAGE"
