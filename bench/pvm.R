# Benchmark of pvm() and qvm(): against circular::pvonmises, a root-finding
# inverse of it, and the log-density kernel (dvm(..., log = TRUE)), at 1e6
# angles with one kappa and with mixed kappa, on 1 thread and on all; and the
# accuracy of both against the committed mpmath table. Replaces its own
# section of bench/RESULTS.md (between the markers below), leaving the rest.
# Run from the repository root: Rscript bench/pvm.R [bench/RESULTS.md]
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args)) args[1] else file.path("bench", "RESULTS.md")
library(vanomir)
have_circular <- requireNamespace("circular", quietly = TRUE)

n <- 1e6
cores <- parallel::detectCores()
load0 <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1], error = function(e) "unknown")
set.seed(1)
q <- runif(n, -pi, pi)
p <- runif(n)
mixed <- exp(runif(n, log(0.1), log(1000)))   # a different kappa per angle
cases <- list(`0.5` = 0.5, `1` = 1, `2` = 2, `3` = 3, `10` = 10, `100` = 100,
              `1000` = 1000, `1e4` = 1e4, `mixed 0.1-1000` = mixed)

# The fastest of a few runs: other work on a shared machine only adds time.
fastest <- function(f, reps = 3) {
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 1))
}
per_elt <- function(secs, m) secs / m * 1e9   # ns per element

qvm_evals <- function(k) {
  r <- .Call(vanomir:::circ_qvm, p, 0, k, -pi, TRUE, FALSE, 1L, TRUE)
  attr(r, "evaluations") / n
}

# circular is an R-level series (and its inverse a root search per value):
# timed on a subsample and reported per element.
m_inv <- 50
circ_p <- function(qq, k) {
  one <- function(qq, k) {
    suppressWarnings(as.numeric(circular::pvonmises(
      circular::circular(qq), circular::circular(0), k, from = circular::circular(-pi))))
  }
  # pvonmises takes one kappa: a call per angle for mixed kappa.
  if (length(k) == 1) one(qq, k) else mapply(one, qq, k)
}
circ_q <- function(pp, k) {
  vapply(seq_along(pp), function(i) {
    kk <- if (length(k) > 1) k[i] else k
    stats::uniroot(function(x) circ_p(x, kk) - pp[i], c(-pi + 1e-9, pi - 1e-9),
                   tol = 1e-12)$root
  }, 1)
}

rows <- list()
for (name in names(cases)) {
  k <- cases[[name]]
  cat("kappa", name, "\n")
  k1 <- if (length(k) > 1) 1 else k
  # Side by side, interleaved rounds: the fastest round and the median of
  # each (the log density 10 calls a round, as one takes a millisecond).
  rounds <- t(vapply(seq_len(9), function(r) {
    c(system.time(for (i in 1:10) dvm(q, 0, k1, log = TRUE, threads = 1))[["elapsed"]] / 10,
      system.time(pvm(q, 0, k, threads = 1))[["elapsed"]])
  }, c(0, 0)))
  t_dvm <- min(rounds[, 1])
  t_p1 <- min(rounds[, 2])
  med_ratio <- median(rounds[, 2]) / median(rounds[, 1])
  t_pt <- fastest(function() pvm(q, 0, k, threads = cores))
  t_q1 <- fastest(function() qvm(p, 0, k, threads = 1), 2)
  t_qt <- fastest(function() qvm(p, 0, k, threads = cores))
  ks <- function(m) if (length(k) > 1) k[seq_len(m)] else k
  m_circ <- if (length(k) > 1) 2000 else 2e4
  # circular's series does not return within minutes for kappa of a few
  # thousand: each timing is cut off after 30 s (NA in the table).
  within <- function(f) {
    setTimeLimit(elapsed = 30, transient = TRUE)
    on.exit(setTimeLimit(elapsed = Inf))
    tryCatch(fastest(f, 1), error = function(e) NA_real_)
  }
  t_c <- if (have_circular) within(function() circ_p(q[seq_len(m_circ)], ks(m_circ))) else NA
  t_ci <- if (have_circular) within(function() circ_q(p[seq_len(m_inv)], ks(m_inv))) else NA
  rows[[name]] <- data.frame(
    kappa = name,
    dvm = per_elt(t_dvm, n), pvm1 = per_elt(t_p1, n), pvmT = per_elt(t_pt, n),
    qvm1 = per_elt(t_q1, n), qvmT = per_elt(t_qt, n),
    circ = per_elt(t_c, m_circ), circ_inv = per_elt(t_ci, m_inv),
    evals = qvm_evals(k), med_ratio = med_ratio)
}
res <- do.call(rbind, rows)

# Accuracy against the mpmath table: the smaller tail, relative, where it is
# above 1e-300.
ref <- read.csv(file.path("tests", "testthat", "pvm-ref.csv"), comment.char = "#")
ref <- ref[ref$units == "radians", ]
rel <- function(a, b) ifelse(a == b, 0, abs(a - b) / abs(b))
small_lower <- ref$lower <= ref$upper
small <- ifelse(small_lower, ref$lower, ref$upper)
ok <- small >= 1e-300
ours <- ifelse(small_lower, pvm(ref$q, ref$mu, ref$kappa, ref$from),
               pvm(ref$q, ref$mu, ref$kappa, ref$from, lower.tail = FALSE))
err <- rel(ours, small)
logs <- c(pvm(ref$q, ref$mu, ref$kappa, ref$from, log.p = TRUE),
          pvm(ref$q, ref$mu, ref$kappa, ref$from, lower.tail = FALSE, log.p = TRUE))
err_log <- rel(logs, c(ref$log_lower, ref$log_upper))
worst <- which.max(ifelse(ok, err, -1))
acc_rows <- NULL
if (have_circular) {
  # circular's default start is also the anti-mode; its result is the lower
  # tail, so its smaller tail above mu is one minus it.
  for (k in c(1, 10, 100)) {
    sel <- which(ok & ref$kappa == k & ref$mu == 0 & ref$from == -pi)
    cl <- circ_p(ref$q[sel], k)
    cs <- ifelse(small_lower[sel], cl, 1 - cl)
    acc_rows <- rbind(acc_rows, data.frame(
      kappa = k, rows = length(sel), vanomir = max(err[sel]),
      circular = max(rel(cs, small[sel]))))
  }
}

fmt <- function(x, d = 1) formatC(x, format = "f", digits = d)
na <- function(x) ifelse(grepl("NA", x), "did not finish", x)
sci <- function(x) formatC(x, format = "e", digits = 1)
lines <- c(
  "<!-- pvm begin -->",
  "## The distribution function and quantiles (bench/pvm.R)",
  "",
  sprintf("Produced by `Rscript bench/pvm.R` on %s; %d cores, threads measured: 1 and %d; load average %s at the start (a shared machine).",
          format(Sys.Date()), cores, cores, load0),
  sprintf("%g angles uniform on the circle (pvm) and %g probabilities uniform on (0, 1) (qvm), mu = 0, default `from`.",
          n, n),
  "Times are ns per element, the fastest of a few runs. The log-density kernel is `dvm(x, 0, kappa, log = TRUE)` on 1 thread",
  "(at kappa = 1 for the mixed row, as it takes one kappa). circular is timed on the first",
  sprintf("2e4 angles (2000 for mixed kappa, one call per angle as it takes one kappa), its root-finding inverse (`uniroot` on `pvonmises`, tol 1e-12) on the first %g;", m_inv),
  "\"did not finish\" means no result within 30 s. The first two columns are the fastest of 9 interleaved rounds",
  "(the log density 10 calls a round; the ratio of their medians in the next column but one), the others the fastest",
  "of a few `system.time` runs. Up to kappa = 3 pvm sums the Fourier series in Bessel ratios, beyond it the quadrature.",
  "",
  "| kappa | log-density | pvm, 1 thread | pvm / log-density | medians | pvm, all threads | circular::pvonmises | circular / pvm | qvm, 1 thread | qvm, all threads | inverse of circular / qvm | qvm evaluations per quantile |",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for (i in seq_len(nrow(res))) {
  r <- res[i, ]
  lines <- c(lines, sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |",
    r$kappa, fmt(r$dvm), fmt(r$pvm1), fmt(r$pvm1 / r$dvm), fmt(r$med_ratio), fmt(r$pvmT), na(fmt(r$circ)),
    na(fmt(r$circ / r$pvm1, 2)), fmt(r$qvm1), fmt(r$qvmT), na(fmt(r$circ_inv / r$qvm1, 0)),
    fmt(r$evals, 2)))
}
lines <- c(lines, "",
  "Accuracy against the mpmath table (tests/testthat/pvm-ref.csv, kappa from 1e-10 to 1e300, both tails):",
  sprintf("the worst relative error of pvm in the smaller tail (where it is at least 1e-300) is %s, at kappa = %g, q = %.6g (tail %s);",
          sci(err[worst]), ref$kappa[worst], ref$q[worst], sci(small[worst])),
  sprintf("of the log of either tail, %s over all %d rows (logs down to %s).",
          sci(max(err_log)), nrow(ref), sci(min(c(ref$log_lower, ref$log_upper)))))
if (!is.null(acc_rows)) {
  lines <- c(lines, "",
    "| kappa | table rows | vanomir worst relative error | circular worst relative error |",
    "|---:|---:|---:|---:|")
  for (i in seq_len(nrow(acc_rows))) {
    a <- acc_rows[i, ]
    lines <- c(lines, sprintf("| %g | %d | %s | %s |", a$kappa, a$rows, sci(a$vanomir),
                              sci(a$circular)))
  }
}
# Small calls: the median of 1e4 calls at n = 10 (100 batches of 100,
# timed with Sys.time), pvm against pnorm and the routine alone.
x10 <- runif(10, -pi, pi)
median_us <- function(f) {
  per <- vapply(seq_len(100), function(b) {
    t0 <- Sys.time()
    for (i in 1:100) f()
    as.numeric(Sys.time() - t0, units = "secs") / 100
  }, 0)
  median(per) * 1e6
}
small <- c(pvm = median_us(function() pvm(x10, 0, 1)),
           pnorm = median_us(function() pnorm(x10)),
           call = median_us(function() .Call(vanomir:::circ_pvm, x10, 0, 1, -pi, TRUE, FALSE, 1L)))
lines <- c(lines, "",
  sprintf("n = 10, median call of 1e4 (100 batches of 100): `pvm(x, 0, 1)` %.2f us, `pnorm(x)` %.2f us (pvm / pnorm: %.1f), the routine through .Call %.2f us.",
          small[["pvm"]], small[["pnorm"]], small[["pvm"]] / small[["pnorm"]], small[["call"]]),
  "<!-- pvm end -->")

old <- if (file.exists(out_md)) readLines(out_md) else character(0)
b <- grep("^<!-- pvm begin -->$", old)
e <- grep("^<!-- pvm end -->$", old)
new <- if (length(b) == 1 && length(e) == 1 && e > b) {
  c(old[seq_len(b - 1)], lines, old[-seq_len(e)])
} else {
  c(old, "", lines)
}
writeLines(new, out_md)
print(res)
