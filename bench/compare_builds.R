# User-level calls timed with one installed build of the package, for a
# side-by-side comparison of two builds (before and after a change):
#
#   R CMD INSTALL --library=/tmp/lib-before <checkout of the earlier commit>
#   for r in 1 2 3; do
#     Rscript bench/compare_builds.R /tmp/lib-before > before-$r.txt
#     Rscript bench/compare_builds.R lib > after-$r.txt
#   done
#
# Prints one line per call: its name and the median elapsed milliseconds of
# 7 runs (3 for the slower ones) after a warm-up.
lib <- commandArgs(TRUE)[1]
suppressMessages(library(vanomir, lib.loc = lib))
set.seed(1)
y <- rvm(1e7, 0.3, 2.5, threads = 4)
y6 <- y[1:1e6]
g <- sample.int(1e4, 1e7, TRUE)
y4 <- y[1:1e4]
med <- function(e, reps = 7) {
  e <- substitute(e); env <- parent.frame()
  eval(e, env)
  median(vapply(seq_len(reps), function(i) system.time(eval(e, env))[["elapsed"]], 0))
}
r <- c(
  dvm_1 = med(dvm(y, 0.3, 2.5, threads = 1)),
  dvm_15 = med(dvm(y, 0.3, 2.5, threads = 15)),
  loglik_1 = med(vm_loglik(c(0.1, 1), y, threads = 1)),
  fit_rad_1 = med(vm_fit(y, units = "radians", threads = 1)),
  fit_rad_15 = med(vm_fit(y, units = "radians", threads = 15)),
  grouped_1 = med(vm_fit(y, group = g, units = "radians", threads = 1), 3),
  rvm_1 = med(rvm(1e7, 0.3, 2.5, threads = 1)),
  rvm_15 = med(rvm(1e7, 0.3, 2.5, threads = 15)),
  pvm_1 = med(pvm(y6, 0, 1, threads = 1)),
  pvm_15 = med(pvm(y6, 0, 1, threads = 15)),
  qvm_1 = med(qvm(runif(1e5), 0, 10, threads = 1)),
  mix_1 = med(vm_mix(y6, 2, starts = 1, threads = 1), 3),
  gof_15 = med(vm_gof(y4, "watson", B = 199, threads = 15), 3),
  dvm_small = med(for (i in 1:2000) dvm(y4[1:100], 0.3, 2.5, threads = 2), 3)
)
cat(sprintf("%s %s\n", names(r), format(r * 1000, digits = 4)), sep = "")
