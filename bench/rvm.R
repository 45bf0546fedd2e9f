# rvm against circular::rvonmises: n = 1e7 draws at mu = 0, kappa = 2, on 1
# thread and on all the machine's threads, and with parameters per draw
# (recycled, or a kappa per draw, against scipy when it is installed), timed
# side by side in interleaved rounds (medians reported). Writes the section "rvm: draws against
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
# The cores this process may run on (taskset), else the machine's.
all_threads <- length(parallel::mcaffinity())
if (!all_threads) all_threads <- parallel::detectCores()
mu0 <- circular::circular(0)
# Parameters per draw: 1,000 distinct (mu, kappa) recycled, and a kappa per
# draw (log-uniform on [0.1, 100], as an array for scipy).
set.seed(2)
mu_1000 <- runif(1000, -pi, pi)
kappa_1000 <- 10^runif(1000, -1, 2)
kappa_n <- 10^runif(n, -1, 2)
runs <- list(
  `circular::rvonmises` = function() circular::rvonmises(n, mu0, 2),
  `rvm, 1 thread` = function() rvm(n, 0, 2, threads = 1),
  `rvm, all threads` = function() rvm(n, 0, 2, threads = all_threads),
  `rvm(n, mu, kappa), 1,000 recycled, 1 thread` =
    function() rvm(n, mu_1000, kappa_1000, threads = 1),
  `rvm(n, 0, kappa), a kappa per draw, 1 thread` =
    function() rvm(n, 0, kappa_n, threads = 1),
  `rvm(n, 0, kappa), a kappa per draw, all threads` =
    function() rvm(n, 0, kappa_n, threads = all_threads))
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
# scipy.stats.vonmises.rvs with an array kappa, timed in Python (the
# fastest of 3), when python3 has scipy.
have_scipy <- system2("python3", c("-c", shQuote("import scipy")),
                      stdout = FALSE, stderr = FALSE) == 0
scipy_row <- if (have_scipy) {
  py <- paste0("import numpy as np, time; from scipy.stats import vonmises; ",
               "rng = np.random.default_rng(2); ",
               "k = 10 ** rng.uniform(-1, 2, 10**7); ts = []\n",
               "for i in range(3):\n",
               "    t = time.perf_counter(); vonmises.rvs(k, random_state=rng); ",
               "ts.append(time.perf_counter() - t)\n",
               "print(min(ts))")
  t_py <- as.numeric(system2("python3", c("-c", shQuote(py)), stdout = TRUE))
  one_k <- med[["rvm(n, 0, kappa), a kappa per draw, 1 thread"]]
  sprintf(paste0("`scipy.stats.vonmises.rvs` with the same kind of array ",
                 "kappa took %.3f s (fastest of 3): %.1f times rvm's 1-thread ",
                 "median with a kappa per draw."), t_py, t_py / one_k)
} else {
  paste("`python3 -c 'import scipy'` fails on this machine (scipy is not",
        "installed), so the comparison with `scipy.stats.vonmises.rvs` was",
        "not run.")
}
per_draw <- function(name) {
  sprintf("%.1f ns per draw", med[[name]] / n * 1e9)
}
section <- c(
  "## rvm: draws against circular",
  "",
  sprintf(paste0("`rvm(1e7, 0, 2)` against `circular::rvonmises(1e7, circular(0), 2)`, ",
                 "%d interleaved rounds in one run (`taskset -c 0-9 env ",
                 "R_LIBS=lib Rscript bench/rvm.R %d` for the figures below), %d cores ",
                 "(\"all threads\"), on %s. The machine was shared with other ",
                 "jobs during the run (load average %s at its end), which ",
                 "weighs most on the all-threads figure."), rounds, rounds, all_threads,
          format(Sys.time(), "%Y-%m-%d"), load),
  "",
  "| call | median s | min s | circular / call | rvm 1 thread / call |",
  "|---|---|---|---|---|",
  rows,
  "",
  sprintf(paste0("With a parameter pair per draw, 1,000 distinct pairs ",
                 "recycled, one thread runs at %.2f times its speed with one ",
                 "pair (%s against %s); with a kappa per draw, %s. %s"),
          one / med[["rvm(n, mu, kappa), 1,000 recycled, 1 thread"]],
          per_draw("rvm(n, mu, kappa), 1,000 recycled, 1 thread"),
          per_draw("rvm, 1 thread"),
          per_draw("rvm(n, 0, kappa), a kappa per draw, 1 thread"), scipy_row),
  "",
  paste("The sampler runs its batches of 128 candidates on AVX2 where the",
        "processor has it (eight xoshiro256+ lanes per block, a",
        "logarithm-free bound for Best and Fisher's test, the angles of the",
        "accepted candidates in vector loops); the same loops for SSE2 alone",
        "took about three times as long per draw in a native timing on this",
        "machine. At `kappa = Inf`, which draws nothing, a call took about",
        "0.04 s at n = 1e7 on one thread: the system handing out the",
        "result's 80 MB, which also limits the all-threads figure."),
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
