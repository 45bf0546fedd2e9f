# rvm against circular::rvonmises: n = 1e7 draws at mu = 0, kappa = 2, on 1
# thread and on all the machine's threads, timed side by side in interleaved
# rounds (medians reported). Writes the section "rvm: draws against
# circular" of bench/RESULTS.md (replacing an older one).
#
# Run from the repository root after `make install`:
#
#   R_LIBS=lib Rscript bench/rvm.R [ROUNDS]
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[1]) else 7L
library(vanomir)
stopifnot(requireNamespace("circular", quietly = TRUE))

n <- 1e7
all_threads <- parallel::detectCores()
mu0 <- circular::circular(0)
runs <- list(
  `circular::rvonmises` = function() circular::rvonmises(n, mu0, 2),
  `rvm, 1 thread` = function() rvm(n, 0, 2, threads = 1),
  `rvm, all threads` = function() rvm(n, 0, 2, threads = all_threads))
elapsed <- function(f) {
  gc()
  unname(system.time(f())[["elapsed"]])
}
times <- matrix(NA_real_, rounds, length(runs), dimnames = list(NULL, names(runs)))
set.seed(1)
for (r in seq_len(rounds)) {
  for (j in sample(seq_along(runs))) times[r, j] <- elapsed(runs[[j]])
}
load <- if (file.exists("/proc/loadavg")) {
  strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
} else NA
med <- apply(times, 2, stats::median)
one <- med[["rvm, 1 thread"]]
rows <- sprintf("| %s | %.3f | %.3f | %.1f | %.1f |", names(med), med,
                apply(times, 2, min), med[["circular::rvonmises"]] / med,
                one / med)
section <- c(
  "## rvm: draws against circular",
  "",
  sprintf(paste0("`rvm(1e7, 0, 2)` against `circular::rvonmises(1e7, circular(0), 2)`, ",
                 "%d interleaved rounds in one run (`bench/rvm.R`), %d cores ",
                 "(\"all threads\"), on %s. The machine was shared with other ",
                 "jobs during the run (load average %s at its end), which ",
                 "weighs most on the all-threads figure."), rounds, all_threads,
          format(Sys.time(), "%Y-%m-%d"), load),
  "",
  "| call | median s | min s | circular / call | rvm 1 thread / call |",
  "|---|---|---|---|---|",
  rows,
  "")
cat(section, sep = "\n")

path <- file.path("bench", "RESULTS.md")
old <- if (file.exists(path)) readLines(path) else "# Benchmark results"
start <- match(section[1], old)
if (!is.na(start)) {
  rest <- which(grepl("^## ", old) & seq_along(old) > start)
  end <- if (length(rest)) rest[1] - 1L else length(old)
  old <- old[-(start:end)]
}
# Before "Reading the tables" if there is one, else at the end.
at <- match("## Reading the tables", old)
new <- if (is.na(at)) c(old, "", section) else
  c(old[seq_len(at - 1L)], section, old[at:length(old)])
writeLines(new, path)
