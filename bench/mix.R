# Benchmark of the mixture fit, vm_mix(), against MixtureFitting::vmm_fit_em
# (CRAN), written into the "Mixtures" section of bench/RESULTS.md (replacing
# it if present). Run from the repository root after `make install`:
#   R_LIBS=$PWD/lib Rscript bench/mix.R [bench/RESULTS.md]
#
# Time per EM iteration: one pass of vm_mix's E-step and its M-step, the loop
# vm_mix runs, timed over 20 iterations from the same parameters as
# MixtureFitting; MixtureFitting's is its whole fit's time over the steps it
# reports. MixtureFitting takes degrees.
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args)) args[1] else file.path("bench", "RESULTS.md")
library(vanomir)
have_mf <- requireNamespace("MixtureFitting", quietly = TRUE)
cores <- parallel::detectCores()
load_before <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1],
                        error = function(e) "unknown")
all_threads <- cores

fastest <- function(f, reps = 3) {
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 1))
}

em_iterations <- function(y, start, iters, threads) {
  data <- list(y = y, w = NULL, cy = cos(y), sy = sin(y), total = length(y))
  ctrl <- vanomir:::mix_control(list(), NULL)
  par <- list(prop = start[, "prop"], mu = start[, "mu"], kappa = start[, "kappa"])
  fastest(function() {
    p <- par
    for (i in seq_len(iters)) {
      st <- vanomir:::mix_estep(data, p$prop, p$mu, p$kappa, threads)
      p <- vanomir:::mix_mstep(st, data$total, ctrl)
    }
  }) / iters
}

set.seed(2026)
designs <- list(
  list(k = 2, prop = c(0.4, 0.6), mu = c(-1.5, 1), kappa = c(4, 10)),
  list(k = 3, prop = c(0.3, 0.3, 0.4), mu = c(-2, 0, 2), kappa = c(8, 3, 12)))
rows <- list()
for (d in designs) {
  n <- 1e6
  y <- rvm_mix(n, d$prop, d$mu, d$kappa)
  start <- cbind(prop = rep(1 / d$k, d$k), mu = d$mu + 0.3,
                 kappa = rep(2, d$k))
  per_1 <- em_iterations(y, start, 20, 1L)
  per_8 <- em_iterations(y, start, 20, min(8L, all_threads))
  per_all <- em_iterations(y, start, 20, all_threads)
  fit_time <- fastest(function() fit <<- vm_mix(y, starts = start, threads = 1L), 1)
  fit_time_all <- fastest(function() fit_all <<- vm_mix(y, starts = start,
                                                        threads = min(8L, all_threads)), 1)
  mf_per <- mf_time <- mf_steps <- mf_ll <- NA_real_
  if (have_mf) {
    p0 <- c(start[, "prop"], start[, "mu"] * 180 / pi, start[, "kappa"])
    yd <- y * 180 / pi
    mf_time <- fastest(function() mf <<- MixtureFitting::vmm_fit_em(yd, p0), 1)
    mf_p <- if (is.list(mf)) mf$p else mf
    mf_steps <- if (is.list(mf)) mf$steps else NA_real_
    mf_per <- mf_time / mf_steps
    k <- d$k
    pr <- mf_p[1:k]
    mf_ll <- sum(dvm_mix(y, pr / sum(pr), mf_p[k + 1:k] * pi / 180,
                         mf_p[2 * k + 1:k], log = TRUE, threads = all_threads))
  }
  rows[[length(rows) + 1L]] <- data.frame(
    k = d$k, per_1 = per_1, per_8 = per_8, per_all = per_all, mf_per = mf_per,
    fit_1 = fit_time, fit_all = fit_time_all, iters = fit$iterations,
    passes = fit$estep_passes, ll = fit$loglik, mf_time = mf_time,
    mf_steps = mf_steps, mf_ll = mf_ll)
  cat("k =", d$k, "done\n")
}
tab <- do.call(rbind, rows)

# n = 1e7, k = 5, ten starts, every thread.
set.seed(7)
mu5 <- c(-2.5, -1.2, 0, 1.3, 2.6)
y <- rvm_mix(1e7, rep(0.2, 5), mu5, c(8, 12, 6, 15, 10))
set.seed(8)
big_time_8 <- system.time(big8 <- vm_mix(y, k = 5, starts = 10,
                                        threads = min(8L, all_threads)))[["elapsed"]]
set.seed(8)
big_time <- system.time(big <- vm_mix(y, k = 5, starts = 10,
                                      threads = all_threads))[["elapsed"]]
stopifnot(identical(coef(big8), coef(big)))
rm(y)
gc()

ms <- function(x) sprintf("%.1f ms", 1e3 * x)
sec <- function(x) sprintf("%.2f s", x)
lines <- c(
  "## Mixtures: vm_mix against MixtureFitting::vmm_fit_em",
  "",
  sprintf("Produced by `bench/mix.R` on %s; %d cores, all threads = %d; load average before the run %s (the machine is shared); MixtureFitting %s.",
          format(Sys.Date()), cores, all_threads, load_before,
          if (have_mf) as.character(utils::packageVersion("MixtureFitting")) else "not installed"),
  "n = 1e6 simulated angles, one start (the same for both: equal proportions, the true directions + 0.3, kappa 2).",
  "Per EM iteration: vanomir's E-step pass and M-step, fastest of 3 runs of 20 iterations;",
  "MixtureFitting's whole fit over its reported steps (its kappa step is an approximation, so optima are compared separately).",
  "",
  "| k | vanomir 1 thread | 8 threads | all threads | MixtureFitting | MF / vanomir (1 thread) | 1 / 8 threads | 1 thread / all |",
  "|---:|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(tab))) {
  r <- tab[i, ]
  lines <- c(lines, sprintf("| %d | %s | %s | %s | %s | %.1f | %.1f | %.1f |", r$k,
                            ms(r$per_1), ms(r$per_8), ms(r$per_all), ms(r$mf_per),
                            r$mf_per / r$per_1, r$per_1 / r$per_8,
                            r$per_1 / r$per_all))
}
lines <- c(lines, "",
  "Whole fits from that start (vm_mix with its default tolerances, SQUAREM-accelerated, standard errors included):",
  "",
  "| k | vm_mix 1 thread | vm_mix 8 threads | EM steps (passes) | logLik | MixtureFitting | its steps | its logLik |",
  "|---:|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(tab))) {
  r <- tab[i, ]
  lines <- c(lines, sprintf("| %d | %s | %s | %d (%d) | %.3f | %s | %s | %.3f |", r$k,
                            sec(r$fit_1), sec(r$fit_all), r$iters, r$passes, r$ll,
                            sec(r$mf_time), format(r$mf_steps), r$mf_ll))
}
lines <- c(lines, "",
  sprintf("n = 1e7, k = 5 (equal proportions, directions %s), 10 starts: %s on 8 threads, %s on %d threads, the same fit (%d EM steps of the best start, %d passes over all the angles; the starts screened on 1e5 of them; optima spread over %.1f in log-likelihood).",
          paste(mu5, collapse = ", "), sec(big_time_8), sec(big_time), all_threads,
          big$iterations, big$estep_passes, big$loglik_spread),
  "On a shared machine a team of every core waits for whichever thread the system has descheduled, so all threads can be slower than 8.",
  "")

old <- if (file.exists(out_md)) readLines(out_md) else character()
at <- grep("^## Mixtures", old)
if (length(at)) {
  nxt <- grep("^## ", old)
  nxt <- nxt[nxt > at[1]]
  end <- if (length(nxt)) nxt[1] - 1L else length(old)
  old <- old[-seq(at[1], end)]
}
writeLines(c(old, if (length(old) && nzchar(old[length(old)])) "", lines), out_md)
cat(lines, sep = "\n")
