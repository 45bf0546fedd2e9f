# Benchmark of the mixture fit, vm_mix(), against MixtureFitting::vmm_fit_em
# (CRAN), written into the "Mixtures" section of bench/RESULTS.md (replacing
# it if present). Run from the repository root after `make install`, on a
# fixed set of cores (all threads = the cores it may run on):
#   R_LIBS=$PWD/lib taskset -c 0-9 Rscript bench/mix.R [bench/RESULTS.md]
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
# The cores this process may run on (taskset), which detectCores() ignores.
usable <- tryCatch(as.integer(system("nproc", intern = TRUE)),
                   error = function(e) cores)
load_before <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1],
                        error = function(e) "unknown")
all_threads <- usable

fastest <- function(f, reps = 3) {
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 1))
}

em_iterations <- function(y, start, iters, threads) {
  data <- list(y = y, w = NULL, total = length(y), unit = 1)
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
  # The whole fit as a user calls it, from its own start, over its EM steps.
  whole <- function(th) {
    fastest(function() {
      set.seed(11)
      wf <<- vm_mix(y, d$k, starts = 1, threads = th)
    }, 5)
  }
  whole_1 <- whole(1L)
  wf_1 <- wf
  whole_all <- whole(all_threads)
  stopifnot(identical(coef(wf_1), coef(wf)))
  # One E-step pass from the angles (the fit's way: their cosines and sines
  # taken in the pass) and from cosines and sines kept beside them.
  par_e <- vanomir:::estep_par(coef(wf)[, "prop"], coef(wf)[, "mu"],
                               coef(wf)[, "kappa"])
  cy <- cos(y)
  sy <- sin(y)
  pass <- function(a, b, th) {
    fastest(function() for (i in 1:10)
      vanomir:::native_mix_estep(a, b, NULL, par_e, FALSE, th), 3) / 10
  }
  pass_y <- pass(y, NULL, 1L)
  pass_cs <- pass(cy, sy, 1L)
  pass_y_all <- pass(y, NULL, all_threads)
  pass_cs_all <- pass(cy, sy, all_threads)
  rm(cy, sy)
  rows[[length(rows) + 1L]] <- data.frame(
    whole_1 = whole_1, whole_all = whole_all, whole_iters = wf_1$iterations,
    whole_passes = wf_1$estep_passes, pass_y = pass_y, pass_cs = pass_cs,
    pass_y_all = pass_y_all, pass_cs_all = pass_cs_all,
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

# Whole fits on 1 thread and on all, k = 2 and k = 5, n = 1e6: one start,
# and the default ten (screened on 1e5 angles).
scale_rows <- list()
for (k in c(2L, 5L)) {
  set.seed(20 + k)
  y <- if (k == 2L) rvm_mix(1e6, c(0.4, 0.6), c(-1.5, 1), c(4, 10)) else
    rvm_mix(1e6, rep(0.2, 5), mu5, c(8, 12, 6, 15, 10))
  y <- as.vector(y)
  for (st in c(1L, 10L)) {
    fit_on <- function(th) {
      t <- fastest(function() {
        set.seed(30)
        f <<- vm_mix(y, k, starts = st, threads = th)
      }, if (st == 1L) 3 else 2)
      list(t = t, f = f)
    }
    a <- fit_on(1L)
    b <- fit_on(all_threads)
    c8 <- fit_on(min(8L, all_threads))
    stopifnot(identical(coef(a$f), coef(b$f)), identical(coef(a$f), coef(c8$f)))
    scale_rows[[length(scale_rows) + 1L]] <- data.frame(
      k = k, starts = st, t1 = a$t, tall = b$t, t8 = c8$t, iters = a$f$iterations,
      passes = a$f$estep_passes)
  }
}
scale_tab <- do.call(rbind, scale_rows)
rm(y)
gc()

# Peak memory: a child process reads n angles from a file and fits them
# (k = 2, one start, 4 threads); another reads them and the saved fit, so
# that it holds the same input and output. Peak resident set (VmHWM).
mem_n <- 2e7
mem_dir <- tempfile("mixmem")
dir.create(mem_dir)
set.seed(40)
writeBin(as.vector(rvm_mix(mem_n, c(0.4, 0.6), c(-1.5, 1), c(4, 10))),
         file.path(mem_dir, "y.bin"))
gc()
child <- file.path(mem_dir, "child.R")
writeLines(c(
  "args <- commandArgs(TRUE)",
  "suppressMessages(library(vanomir))",
  "y <- readBin(args[2], 'double', as.numeric(args[3]))",
  "if (args[1] == 'fit') {",
  "  set.seed(1)",
  "  fit <- vm_mix(y, 2, starts = 1, threads = 4)",
  "  saveRDS(within(unclass(fit), rm(y)), paste0(args[2], '.rds'))",
  "} else {",
  "  fit <- readRDS(paste0(args[2], '.rds'))",
  "  fit$y <- y",
  "  class(fit) <- 'vm_mix'",
  "}",
  "s <- readLines('/proc/self/status')",
  "cat(gsub('[^0-9]', '', grep('^VmHWM', s, value = TRUE)), '\\n')"),
  child)
rscript <- file.path(R.home("bin"), "Rscript")
peak <- function(mode) {
  out <- system2(rscript, c(child, mode, file.path(mem_dir, "y.bin"),
                            format(mem_n, scientific = FALSE)), stdout = TRUE)
  as.numeric(out[length(out)]) / 1024
}
mem_fit <- peak("fit")
mem_hold <- peak("hold")
unlink(mem_dir, recursive = TRUE)

ms <- function(x) sprintf("%.1f ms", 1e3 * x)
sec <- function(x) sprintf("%.2f s", x)
lines <- c(
  "## Mixtures: vm_mix against MixtureFitting::vmm_fit_em",
  "",
  sprintf("Produced by `R_LIBS=$PWD/lib taskset -c 0-9 Rscript bench/mix.R` on %s; %d cores, %d of them usable (all threads = %d); load average before the run %s (the machine is shared); MixtureFitting %s.",
          format(Sys.Date()), cores, usable, all_threads, load_before,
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
  "",
  "The whole fit as a user meets it: `vm_mix(y, k, starts = 1)` from its own start, n = 1e6 (fastest of 5), over its EM (M-) steps,",
  "against MixtureFitting's whole fit over its steps (from the start above). A SQUAREM cycle is two EM steps and three E-step passes (the third scores the extrapolation).",
  "",
  "| k | vm_mix whole fit, 1 thread | EM steps (passes) | per step | MixtureFitting per step | MF / vm_mix per step | whole fit, all threads | 1 thread / all |",
  "|---:|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(tab))) {
  r <- tab[i, ]
  per <- r$whole_1 / r$whole_iters
  lines <- c(lines, sprintf("| %d | %s | %d (%d) | %s | %s | %.1f | %s | %.1f |", r$k,
                            ms(r$whole_1), r$whole_iters, r$whole_passes, ms(per),
                            ms(r$mf_per), r$mf_per / per, ms(r$whole_all),
                            r$whole_1 / r$whole_all))
}
lines <- c(lines, "",
  "One E-step pass at those optima (n = 1e6, fastest of 3 runs of 10): from the angles, their cosines and sines taken in the pass as vm_mix runs it,",
  "against cosines and sines kept in two more vectors (computed once, serially, in R: not counted here).",
  "",
  "| k | from y, 1 thread | kept cos/sin, 1 thread | ratio | from y, all threads | kept, all threads | ratio |",
  "|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(tab))) {
  r <- tab[i, ]
  lines <- c(lines, sprintf("| %d | %s | %s | %.2f | %s | %s | %.2f |", r$k,
                            ms(r$pass_y), ms(r$pass_cs), r$pass_y / r$pass_cs,
                            ms(r$pass_y_all), ms(r$pass_cs_all),
                            r$pass_y_all / r$pass_cs_all))
}
lines <- c(lines, "",
  sprintf("Whole fits, n = 1e6, 1 thread against 8 and all %d (the same fit, `identical()`; fastest of 3 runs with one start, of 2 with ten):", all_threads),
  "",
  "| k | starts | 1 thread | 8 threads | 1 / 8 | all threads | 1 / all | EM steps (passes) |",
  "|---:|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(scale_tab))) {
  r <- scale_tab[i, ]
  lines <- c(lines, sprintf("| %d | %d | %s | %s | %.1f | %s | %.1f | %d (%d) |", r$k,
                            r$starts, ms(r$t1), ms(r$t8), r$t1 / r$t8, ms(r$tall),
                            r$t1 / r$tall, r$iters, r$passes))
}
lines <- c(lines, "",
  sprintf("Peak memory at n = %.0e (input %.0f MB): a child process fitting `vm_mix(y, 2, starts = 1, threads = 4)` peaks at %.0f MB resident, one holding the same input and output at %.0f MB: %.2f times.",
          mem_n, mem_n * 8 / 2^20, mem_fit, mem_hold, mem_fit / mem_hold),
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
