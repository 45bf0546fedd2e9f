# von Mises-Fisher fits and draws against plain R, timed side by side in
# interleaved rounds (medians and minima reported):
#  - vmf_fit on 1e7 x 3 unit rows, 1 thread, against colSums() and solving
#    A_3(kappa) = Rbar in R (uniroot on coth k - 1/k);
#  - vmf_fit on 1e5 x 768, all threads against 1 thread;
#  - rvmf(1e6, mu, 50) for d = 3 and d = 100, 1 thread, against a plain
#    vectorised R implementation of Wood's (1994) method (below).
# Writes the section "vmf" of bench/RESULTS.md.
#
# Run from the repository root after `make install`, pinned to the cores it
# may use, e.g.:
#
#   R_LIBS=lib taskset -c 0-7 Rscript bench/vmf.R [ROUNDS]
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args) >= 1) as.integer(args[1]) else 5L
library(vanomir)
source("bench/section.R")

all_threads <- length(parallel::mcaffinity())
if (!all_threads) all_threads <- parallel::detectCores()

# Wood's method, vectorised over the proposals: rejected ones are drawn
# again until every draw is accepted; the tangent from rnorm(); the
# Householder reflection taking e_1 to mu.
rvmf_plain <- function(n, mu, kappa) {
  d <- length(mu)
  b <- (d - 1) / (2 * kappa + sqrt(4 * kappa^2 + (d - 1)^2))
  x0 <- (1 - b) / (1 + b)
  cc <- kappa * x0 + (d - 1) * log(1 - x0^2)
  w <- numeric(n)
  todo <- seq_len(n)
  while (length(todo)) {
    m <- length(todo)
    z <- rbeta(m, (d - 1) / 2, (d - 1) / 2)
    u <- runif(m)
    ww <- (1 - (1 + b) * z) / (1 - (1 - b) * z)
    ok <- kappa * ww + (d - 1) * log(1 - x0 * ww) - cc >= log(u)
    w[todo[ok]] <- ww[ok]
    todo <- todo[!ok]
  }
  v <- matrix(rnorm(n * (d - 1)), n)
  v <- v / sqrt(rowSums(v^2))
  y <- cbind(w, sqrt(1 - w^2) * v)
  uvec <- c(1, rep(0, d - 1)) - mu
  uu <- sum(uvec^2)
  if (uu > 0) y <- y - (2 / uu) * tcrossprod(drop(y %*% uvec), uvec)
  y
}

# kappa from colSums and uniroot on A_3 in R.
fit_plain_3 <- function(x) {
  s <- colSums(x)
  rbar <- sqrt(sum(s^2)) / nrow(x)
  k <- uniroot(function(k) 1 / tanh(k) - 1 / k - rbar, c(1e-8, 1e8),
               tol = 1e-12)$root
  list(mu = s / sqrt(sum(s^2)), kappa = k)
}

set.seed(1)
x3 <- rvmf(1e7, c(0, 0.6, 0.8), 5, threads = all_threads)
mu768 <- c(1, rep(0, 767))
x768 <- rvmf(1e5, mu768, 500, threads = all_threads)
mu100 <- c(1, rep(0, 99)) / 1
mu3 <- c(0, 0.6, 0.8)

groups <- list(
  fit3 = list(
    `colSums + solve in R, 1e7 x 3` = function() fit_plain_3(x3),
    `vmf_fit, 1e7 x 3, 1 thread` = function() vmf_fit(x3, threads = 1L)),
  fit768 = list(
    `vmf_fit, 1e5 x 768, 1 thread` = function() vmf_fit(x768, threads = 1L),
    `vmf_fit, 1e5 x 768, all threads` =
      function() vmf_fit(x768, threads = all_threads)),
  rvmf3 = list(
    `plain R Wood, 1e6, d = 3` = function() rvmf_plain(1e6, mu3, 50),
    `rvmf, 1e6, d = 3, 1 thread` = function() rvmf(1e6, mu3, 50, threads = 1L)),
  rvmf100 = list(
    `plain R Wood, 1e6, d = 100` = function() rvmf_plain(1e6, mu100, 50),
    `rvmf, 1e6, d = 100, 1 thread` =
      function() rvmf(1e6, mu100, 50, threads = 1L)))

elapsed <- function(f) {
  gc()
  unname(system.time(f())[["elapsed"]])
}
runs <- unlist(groups, recursive = FALSE)
times <- matrix(NA_real_, rounds, length(runs), dimnames = list(NULL, names(runs)))
for (r in seq_len(rounds)) {
  for (j in sample(seq_along(runs))) times[r, j] <- elapsed(runs[[j]])
}
med <- apply(times, 2, stats::median)
mn <- apply(times, 2, min)
rows <- character()
for (g in names(groups)) {
  nm <- paste0(g, ".", names(groups[[g]]))
  ref <- med[[nm[1]]]
  rows <- c(rows, sprintf("| %s | %.3f | %.3f | %.1f |", names(groups[[g]]),
                          med[nm], mn[nm], ref / med[nm]))
}
load <- if (file.exists("/proc/loadavg")) {
  strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
} else NA
lines <- c(
  "## vmf: von Mises-Fisher fits and draws against plain R",
  "",
  sprintf(paste("`R_LIBS=lib taskset -c 0-%d Rscript bench/vmf.R %d`: %d rounds,",
                "interleaved; %d threads allowed; load average %s at the end.",
                "Seconds; the ratio is the first row of each group over the row",
                "(for the fits on 768 columns: 1 thread over all threads)."),
          all_threads - 1L, rounds, rounds, all_threads, load),
  "",
  "| run | median s | min s | ratio |",
  "|---|---|---|---|",
  rows)
write_section("bench/RESULTS.md", "vmf", lines)
cat(lines, sep = "\n")
