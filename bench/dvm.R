# dvm with a concentration per angle, dvm against its own .Call kernel, and
# the small calls of dvm, pvm and rvm against dnorm, pnorm and rnorm. Writes
# the section "dvm" of bench/RESULTS.md (between its markers), leaving the
# rest.
#
# Run from the repository root after `make install`, with the cores fixed
# so that the thread counts compare:
#
#   taskset -c 0-9 env R_LIBS=lib Rscript bench/dvm.R [bench/RESULTS.md]
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args)) args[1] else file.path("bench", "RESULTS.md")
library(vanomir)
source(file.path("bench", "section.R"))

# The cores this process may run on (taskset), else the machine's.
all_threads <- length(parallel::mcaffinity())
if (!all_threads) all_threads <- parallel::detectCores()
all_threads <- as.integer(all_threads)
density_call <- vanomir:::native_density_mu_kappa

# The fastest of a few runs: other work on a shared machine only adds time.
# Sys.time() rather than system.time(), whose millisecond steps are coarse
# beside a 10 ms call.
fastest <- function(f, reps = 5) {
  f()
  min(vapply(seq_len(reps), function(i) {
    gc()
    t0 <- Sys.time()
    f()
    as.numeric(Sys.time() - t0, units = "secs")
  }, 1))
}

# dvm with kappa = 1:1e7 (a Bessel term per element).
x2 <- c(0, 1)
kk <- 1:1e7
t_k1 <- fastest(function() dvm(x2, 0, kappa = kk, threads = 1L), 3)
t_kall <- fastest(function() dvm(x2, 0, kappa = kk, threads = all_threads), 3)

# dvm at n = 1e7 against its .Call kernel alone, side by side.
set.seed(1)
y <- runif(1e7, -pi, pi)
rows <- list()
for (th in unique(c(1L, all_threads))) {
  # Interleaved rounds, each keeping its fastest run.
  t_dvm <- t_call <- Inf
  for (r in 1:5) {
    t_dvm <- min(t_dvm, fastest(function() dvm(y, 0.3, 2, threads = th), 3))
    t_call <- min(t_call, fastest(function() {
      density_call(y, 0.3, 2, FALSE, FALSE, th)
    }, 3))
  }
  rows[[length(rows) + 1L]] <- sprintf("| %d | %.1f | %.1f | %.2f |", th,
                                       t_dvm * 1e3, t_call * 1e3, t_dvm / t_call)
}

# Small calls: the median over 100 batches of 100 calls (1e4 calls) each.
x <- runif(10, -pi, pi)  # the small calls below read x
per_call <- function(f, reps = 100L, batches = 100L) {
  for (i in seq_len(reps)) f()
  ts <- numeric(batches)
  for (b in seq_len(batches)) {
    t0 <- Sys.time()
    for (i in seq_len(reps)) f()
    ts[b] <- as.numeric(Sys.time() - t0, units = "secs") / reps
  }
  stats::median(ts)
}
small <- list(
  c("dvm(x, 0.3, 2)", "dnorm(x, 0.3, 2)"),
  c("pvm(x, 0.3, 2)", "pnorm(x, 0.3, 2)"),
  c("rvm(10, 0.3, 2)", "rnorm(10, 0.3, 2)"))
small_rows <- vapply(small, function(pair) {
  f <- eval(parse(text = sprintf("function() %s", pair[1])))
  g <- eval(parse(text = sprintf("function() %s", pair[2])))
  # Interleaved, twice each, keeping the faster median.
  a <- min(per_call(f), per_call(f))
  b <- min(per_call(g), per_call(g))
  sprintf("| `%s` | %.2f | `%s` | %.2f | %.1f |", pair[1], a * 1e6, pair[2],
          b * 1e6, a / b)
}, "")

load <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1],
                 error = function(e) "unknown")
lines <- c(
  "## dvm: a concentration per angle, the kernel's pass, small calls",
  "",
  sprintf(paste0("`taskset -c 0-9 env R_LIBS=lib Rscript bench/dvm.R` on %s, ",
                 "%d cores allowed (\"all threads\"), load average %s at the ",
                 "end of the run; the fastest of several runs."),
          format(Sys.Date()), all_threads, load),
  "",
  "| call | threads | s |",
  "|---|---:|---:|",
  sprintf("| `dvm(c(0, 1), 0, kappa = 1:1e7)` | 1 | %.3f |", t_k1),
  sprintf("| `dvm(c(0, 1), 0, kappa = 1:1e7)` | %d | %.3f |", all_threads, t_kall),
  "",
  paste("The normalising term of each concentration is formed in the kernel's",
        "pass on its threads (once per run of equal concentrations), from the",
        "package's own series and expansion of log(I0(k) e^-k)."),
  "",
  "`dvm(y, 0.3, 2)` at n = 1e7 against its `.Call` kernel alone:",
  "",
  "| threads | dvm ms | .Call ms | dvm / .Call |",
  "|---:|---:|---:|---:|",
  unlist(rows),
  "",
  "Small calls at n = 10, median per call of 1e4 calls, 1 thread:",
  "",
  "| call | us | against | us | ratio |",
  "|---|---:|---|---:|---:|",
  small_rows,
  "")
cat(lines, sep = "\n")
write_section(out_md, "dvm", lines)
