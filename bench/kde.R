# Benchmark of circ_kde(): 1e7 angles on a 512-point grid on 1 thread and on
# 8, and against circular::density.circular at 1e5 angles on the same
# concentration (the same grid size), side by side in one run; with the
# binned estimate's difference from the exact one. Replaces its own section
# of bench/RESULTS.md (between the markers), leaving the rest.
# Run from the repository root (taskset keeps the thread figures honest):
#   taskset -c 0-7 Rscript bench/kde.R [bench/RESULTS.md]
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args)) args[1] else file.path("bench", "RESULTS.md")
library(vanomir)
source(file.path("bench", "section.R"))
have_circular <- requireNamespace("circular", quietly = TRUE)
load0 <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1],
                  error = function(e) "unknown")

# The fastest of a few runs: other work on a shared machine only adds time.
fastest <- function(f, reps = 3) {
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 1))
}

set.seed(1)
big <- rvm(1e7, 1, 2)
t_big1 <- fastest(function() circ_kde(big, threads = 1))
t_big8 <- fastest(function() circ_kde(big, threads = 8))
nu_big <- circ_kde(big)$bw
t_bin1 <- fastest(function() circ_kde(big, bw = nu_big, threads = 1))

mid <- rvm(1e5, 1, 2)
nu <- circ_kde(mid)$bw
t_ours <- fastest(function() circ_kde(mid, bw = nu, threads = 1))
t_circ <- if (have_circular) {
  cm <- circular::circular(mid)
  fastest(function() suppressWarnings(
    circular::density.circular(cm, bw = nu, n = 512)), reps = 1)
} else NA_real_

# Binned against exact on a sample where both are affordable.
small <- c(rvm(3000, 0, 30), rvm(1000, 2.8, 60))
e <- circ_kde(small, bw = 300, method = "exact")
b <- circ_kde(small, bw = 300, method = "binned")
rel <- max(abs(b$y - e$y)) / max(e$y)

lines <- c(
  "## circ_kde",
  "",
  sprintf("`taskset -c 0-7 Rscript bench/kde.R`; load average at start %s; fastest of 3 runs (circular: 1 run).", load0),
  "",
  "| case | seconds |",
  "| --- | --- |",
  sprintf("| 1e7 angles, 512 points, Taylor bandwidth (%.4g), 1 thread | %.3f |", nu_big, t_big1),
  sprintf("| 1e7 angles, 512 points, Taylor bandwidth, 8 threads | %.3f |", t_big8),
  sprintf("| 1e7 angles, 512 points, given bandwidth, 1 thread | %.3f |", t_bin1),
  sprintf("| 1e5 angles, bw = %.4g, circ_kde, 1 thread | %.4f |", nu, t_ours),
  sprintf("| 1e5 angles, bw = %.4g, circular::density.circular | %.3f |", nu, t_circ),
  "",
  sprintf("Ratio circular / circ_kde at 1e5: %.0fx (goal >= 100x). 1e7 on 1 thread: goal < 0.5 s.", t_circ / t_ours),
  sprintf("Binned vs exact (4000 angles, two sharp modes, nu = 300): max difference %.2g of the maximum (tolerance 1e-6).", rel)
)
write_section(out_md, "kde", lines)
cat(lines, sep = "\n")
