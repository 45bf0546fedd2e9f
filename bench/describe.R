# The circular summaries: circ_median() against circular::median.circular()
# (a quadratic search) at 1e4 and 3e4 angles, and at 1e7 on one thread
# against R's sort() of the same vector; circ_summary() at 1e7 on one thread
# against circ_median() alone. Ratios are measured side by side in one run.
# Run from the checkout with the package installed, pinned to one core:
#   R_LIBS=lib taskset -c 2 Rscript bench/describe.R
# Writes its section of bench/RESULTS.md.
library(vanomir)
source("bench/section.R")
suppressPackageStartupMessages(library(circular))
best_of <- function(fun, rounds = 3L) {
  min(vapply(seq_len(rounds), function(i) system.time(fun())[["elapsed"]], 0))
}
set.seed(1)
rows <- character()
for (n in c(1e4, 3e4)) {
  y <- rvm(n, 1, 2)
  cy <- circular(y)
  ours <- best_of(function() for (i in 1:20) circ_median(y), 3L) / 20
  peer <- best_of(function() median.circular(cy), 1L)
  # Both must minimise the summed arc distance D: for an even sample every
  # direction between the two middle angles does, and the two medians may
  # differ within that arc (circular averages the angles within its own
  # tolerance of the least D; ours is the midpoint of the minimising arc).
  a <- y %% (2 * pi)
  D <- function(P) sum(pi - abs(pi - abs(a - (P %% (2 * pi)))))
  same <- abs(D(circ_median(y)) - D(as.vector(median.circular(cy)))) <=
    1e-9 * D(circ_median(y))
  rows <- c(rows, sprintf("| %s | %.2f ms | %.2f s | %.0f | %s |",
                          format(n, big.mark = ","), 1e3 * ours, peer,
                          peer / ours, if (same) "yes" else "NO"))
}
x <- runif(1e7, -pi, pi)
t_sort <- best_of(function() sort(x))
t_med <- best_of(function() circ_median(x))
t_sum <- best_of(function() circ_summary(x, threads = 1L))
t_mean <- best_of(function() circ_mean(x, threads = 1L))

load <- if (file.exists("/proc/loadavg")) {
  sprintf(" Load average %s at the end of the run.",
          strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
} else ""
md <- c("## Circular summaries: median, summary table", "",
        paste0("Elapsed times, best of several runs (circular's quadratic ",
               "median: one run), produced by `bench/describe.R` pinned to ",
               "one core. Both medians minimise the summed arc distance (to 1e-9) ",
               "where marked.", load), "",
        "| n | circ_median | circular::median.circular | ratio | both minimise |",
        "|---:|---:|---:|---:|:---|", rows, "",
        "At 1e7 uniform angles on one thread:", "",
        "| expression | time | ratio |", "|:---|---:|---:|",
        sprintf("| `sort(x)` | %.3f s | 1 |", t_sort),
        sprintf("| `circ_median(x)` | %.3f s | %.2f of sort |", t_med, t_med / t_sort),
        sprintf("| `circ_summary(x)` | %.3f s | %.2f of circ_median |", t_sum, t_sum / t_med),
        sprintf("| `circ_mean(x)` | %.3f s | %.2f of circ_median |", t_mean, t_mean / t_med))
write_section("bench/RESULTS.md", "describe", md)
cat(md, sep = "\n")
