# Benchmark suite: the kernels through .Call against base R's expressions and,
# when installed, circular::dvonmises; memory per call; and the native
# benchmark of the inner loops against a copy loop. Writes bench/RESULTS.md.
# Run from the repository root with `make bench`.
#
# Arguments: path of the native benchmark's CSV output, path of RESULTS.md,
# name of the vector math routines in use, path of the native Bessel-lanes
# benchmark's output.
args <- commandArgs(trailingOnly = TRUE)
native_csv <- args[1]
out_md <- args[2]
vecmath <- args[3]
bessel_lanes_txt <- args[4]

if (!requireNamespace("bench", quietly = TRUE)) {
  install.packages("bench")
}
library(vanomir)
have_circular <- requireNamespace("circular", quietly = TRUE)

# theta, the kernels through their registered routines (density_vm,
# score_vm) and base R doing the same work from theta (density_base,
# score_base).
source(file.path("bench", "common.R"))

cores <- parallel::detectCores()
thread_counts <- unique(c(1L, 2L, cores))
# circular::dvonmises takes mu and kappa themselves.
mu <- 2 * atan(theta[1])
k <- exp(theta[2])

time_of <- function(expr_list, n) {
  iters <- if (n >= 1e7) 5 else if (n >= 1e5) 50 else 500
  res <- bench::mark(exprs = expr_list, check = FALSE, min_iterations = iters,
                     max_iterations = 10 * iters, time_unit = "s",
                     filter_gc = FALSE, memory = TRUE)
  # The fastest run: the machine may be shared, and other processes only
  # ever add time.
  data.frame(expr = names(expr_list), time = as.numeric(res$min),
             mem = as.numeric(res$mem_alloc), stringsAsFactors = FALSE)
}

# Three rounds over all sizes, each expression keeping its fastest run over
# the rounds: on a shared machine, interference comes in bursts of seconds.
set.seed(1)
rows <- list()
for (round in 1:3) for (n in c(10, 100, 1e3, 1e5, 1e7)) {
  y <- runif(n, -pi, pi)
  exprs <- list(base_density = quote(density_base(y)),
                base_score = quote(score_base(y)))
  if (have_circular) {
    yc <- circular::circular(y)
    muc <- circular::circular(mu)
    exprs$circular_density <- quote(circular::dvonmises(yc, muc, k, log = TRUE))
  }
  for (th in thread_counts) {
    exprs[[paste0("vanomir_density_", th)]] <- bquote(density_vm(y, .(th)))
    exprs[[paste0("vanomir_score_", th)]] <- bquote(score_vm(y, .(th)))
  }
  cat("round", round, "n =", n, "\n")
  r <- time_of(exprs, n)
  r$n <- n
  rows[[length(rows) + 1]] <- r
}
tab <- do.call(rbind, rows)
tab <- merge(aggregate(time ~ expr + n, data = tab, FUN = min),
             aggregate(mem ~ expr + n, data = tab, FUN = max))
get <- function(expr, n, col = "time") tab[tab$expr == expr & tab$n == n, col]

fmt_t <- function(s) ifelse(s < 1e-3, sprintf("%.1f us", s * 1e6), sprintf("%.2f ms", s * 1e3))
fmt_r <- function(x) sprintf("%.1f", x)

md <- c("# Benchmark results", "",
        sprintf("Produced by `make bench` on %s.", format(Sys.Date())),
        "",
        sprintf("- Cores: %d (`parallel::detectCores()`); threads measured: %s.",
                cores, paste(thread_counts, collapse = ", ")),
        sprintf("- CPU: %s.", tryCatch(sub(".*: *", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]),
                                       error = function(e) "unknown")),
        sprintf("- Vector math in use: %s.", vecmath),
        sprintf("- %s; bench %s%s.", R.version.string, packageVersion("bench"),
                if (have_circular) paste0(", circular ", packageVersion("circular")) else ", circular not installed"),
        "- Times are the fastest run of each `bench::mark` expression over three rounds (the machine may be shared with other work, which only ever adds time); ratios are the other's time over vanomir's (above 1: vanomir is faster).",
        "")

md <- c(md, "## Per-observation kernels through .Call against base R and circular", "",
        "| n | threads | density | base R / vanomir | circular / vanomir | score | base R / vanomir |",
        "|---:|---:|---:|---:|---:|---:|---:|")
for (n in c(1e3, 1e5, 1e7)) for (th in thread_counts) {
  dv <- get(paste0("vanomir_density_", th), n)
  sv <- get(paste0("vanomir_score_", th), n)
  circ <- if (have_circular) fmt_r(get("circular_density", n) / dv) else "n/a"
  md <- c(md, sprintf("| %s | %d | %s | %s | %s | %s | %s |", format(n, scientific = TRUE), th,
                      fmt_t(dv), fmt_r(get("base_density", n) / dv), circ,
                      fmt_t(sv), fmt_r(get("base_score", n) / sv)))
}
md <- c(md, "", sprintf("Base R at n = 1e7: density %s, score %s%s.",
                        fmt_t(get("base_density", 1e7)), fmt_t(get("base_score", 1e7)),
                        if (have_circular) paste0(", circular ", fmt_t(get("circular_density", 1e7))) else ""), "")

md <- c(md, "## Memory allocated per call (bench::mark)", "",
        "| n | density | expected 8n + header | score | expected 16n + header | base R density | base R score |",
        "|---:|---:|---:|---:|---:|---:|---:|")
for (n in c(1e3, 1e5, 1e7)) {
  md <- c(md, sprintf("| %s | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f |", format(n, scientific = TRUE),
                      get("vanomir_density_1", n, "mem"), 8 * n,
                      get("vanomir_score_1", n, "mem"), 16 * n,
                      get("base_density", n, "mem"), get("base_score", n, "mem")))
}
md <- c(md, "", "Bytes. R's allocator adds a vector header; every thread count allocates the same.", "")

md <- c(md, "## Small n: vanomir against base R", "",
        "Base R computes mu, kappa, the Bessel terms and tan from theta inside the timed call, as the kernels do;",
        "the kernels are called through their registered routines, as the package's functions call them.", "",
        "| n | threads | density | base R density | base / vanomir | score | base R score | base / vanomir |",
        "|---:|---:|---:|---:|---:|---:|---:|---:|")
for (n in c(10, 100, 1e3)) for (th in thread_counts) {
  dv <- get(paste0("vanomir_density_", th), n)
  sv <- get(paste0("vanomir_score_", th), n)
  md <- c(md, sprintf("| %d | %d | %s | %s | %s | %s | %s | %s |", as.integer(n), th,
                      fmt_t(dv), fmt_t(get("base_density", n)), fmt_r(get("base_density", n) / dv),
                      fmt_t(sv), fmt_t(get("base_score", n)), fmt_r(get("base_score", n) / sv)))
}
md <- c(md, "")

# Native benchmark: inner loops against the copy floor on the same threads.
# The CSV file starts with the run's context; the table begins at "name,".
lines <- readLines(native_csv)
nat <- read.csv(text = lines[grep("^name,", lines)[1]:length(lines)],
                stringsAsFactors = FALSE)
# One row per repetition (aggregate rows dropped). Time: the fastest
# repetition, the one least disturbed if the machine is shared. Ratio to the
# floor: each iteration timed its floor right before the loop on the same
# threads (floor_ratio); the median over the repetitions.
nat <- nat[!is.na(nat$real_time) & !grepl("_(mean|median|stddev|cv)$", nat$name), ]
parts <- t(sapply(strsplit(nat$name, "/"), `[`, 1:3))
nat$bench <- parts[, 1]
nat$n <- as.numeric(parts[, 2])
nat$threads <- as.integer(parts[, 3])
to_ns <- c(ns = 1, us = 1e3, ms = 1e6, s = 1e9)
nat$ns <- nat$real_time * to_ns[nat$time_unit]
ratio <- aggregate(floor_ratio ~ bench + n + threads, data = nat, FUN = median)
nat <- merge(aggregate(ns ~ bench + n + threads, data = nat, FUN = min), ratio)

big <- nat[nat$n == 1e7, ]
loops <- c(BM_density_log = "log-density", BM_density = "density",
           BM_density_log_sum = "log-density, summed", BM_score = "score",
           BM_score_sum = "score, summed", BM_density_log_scalar = "log-density, scalar cos (before)")
ths <- sort(unique(big$threads))
bget <- function(b, th, col = "ns") big[big$bench == b & big$threads == th, col]
md <- c(md, "## Native inner loops against the copy floor (Google Benchmark, n = 1e7)", "",
        "ns per observation (fastest of 5 repetitions, run in random order), and in brackets the ratio to the floor:",
        "each iteration times the floor right before the loop, on the same threads, and the ratio is the loop's",
        "total time over the floor's (median over the repetitions). The floor is the copy `out[i] = y[i]`;",
        "for the per-observation score it is the same copy into two outputs, `out1[i] = out2[i] = y[i]`.",
        "The summed loops only read, so the one-output copy is a generous floor for them.", "",
        paste0("| loop | ", paste(paste(ths, "thread(s)"), collapse = " | "), " |"),
        paste0("|---|", paste(rep("---:", length(ths)), collapse = "|"), "|"),
        paste0("| copy (floor) | ", paste(sprintf("%.3f", sapply(ths, function(t) bget("BM_copy", t) / 1e7)), collapse = " | "), " |"),
        paste0("| copy into 2 (score floor) | ", paste(sprintf("%.3f", sapply(ths, function(t) bget("BM_copy2", t) / 1e7)), collapse = " | "), " |"))
for (b in names(loops)) {
  cells <- sapply(ths, function(t) sprintf("%.3f (%.2f)", bget(b, t) / 1e7, bget(b, t, "floor_ratio")))
  md <- c(md, paste0("| ", loops[[b]], " | ", paste(cells, collapse = " | "), " |"))
}

# The same loops on 16384 observations per thread, which stay in each core's
# cache: the loops' arithmetic is then the limit, and the speed-up from one
# thread to all shows what the cores deliver together.
small <- nat[nat$n > 0 & nat$n == 16384 * nat$threads, ]
sget <- function(b, th) small[small$bench == b & small$threads == th, "ns"] / (16384 * th)
all_th <- max(ths)
md <- c(md, "", "## The same loops in cache: what the cores deliver together", "",
        "16384 observations per thread (in each core's cache, so memory is not the limit), ns per observation",
        sprintf("(fastest of 5 repetitions, the region's start included), and the speed-up from 1 to %d threads.", all_th), "",
        paste0("| loop | ", paste(paste(ths, "thread(s)"), collapse = " | "), " | speed-up |"),
        paste0("|---|", paste(rep("---:", length(ths) + 1), collapse = "|"), "|"))
in_cache <- c(BM_copy = "copy", loops[names(loops) != "BM_density_log_scalar"])
for (b in names(in_cache)) {
  label <- in_cache[[b]]
  cells <- sprintf("%.3f", sapply(ths, function(t) sget(b, t)))
  md <- c(md, paste0("| ", label, " | ", paste(cells, collapse = " | "),
                     sprintf(" | %.1f |", sget(b, 1) / sget(b, all_th))))
}
er <- nat[nat$bench == "BM_empty_region", ]
er <- er[order(er$threads), ]
md <- c(md, "", "## Start of the parallel region", "",
        "Native time of one call of the kernel frame with no observations:", "",
        "| threads | time |", "|---:|---:|",
        sprintf("| %d | %.2f us |", er$threads, er$ns / 1e3), "")

# The Bessel ratio over a vector: 1e6 kappa uniform in [0, 100], d = 2,
# against R's besselI ratio; the native benchmark adds the one-at-a-time
# loop and each form of lanes.
set.seed(2)
kap <- runif(1e6, 0, 100)
a_gcf_routine <- vanomir:::A_GCF
bres <- NULL
for (round in 1:3) {
  r <- bench::mark(besselI = besselI(kap, 1, TRUE) / besselI(kap, 0, TRUE),
                   A_GCF = .Call(a_gcf_routine, kap, 2),
                   bessel_ratio = bessel_ratio(kap),
                   check = FALSE, min_iterations = 10, filter_gc = FALSE)
  t <- as.numeric(r$min)
  bres <- if (is.null(bres)) t else pmin(bres, t)
}
md <- c(md, "", "## The Bessel ratio on 1e6 kappa uniform in [0, 100] (d = 2)", "",
        "| expression | ns per element | besselI ratio / this |", "|---|---:|---:|",
        sprintf("| `besselI(k, 1, TRUE) / besselI(k, 0, TRUE)` | %.1f | 1.0 |", bres[1] / 1e6 * 1e9),
        sprintf("| `.Call(A_GCF, k, 2)` | %.1f | %.1f |", bres[2] / 1e6 * 1e9, bres[1] / bres[2]),
        sprintf("| `bessel_ratio(k)` (with its argument checks) | %.1f | %.1f |", bres[3] / 1e6 * 1e9, bres[1] / bres[3]),
        "", "Native, the same kappa (`bench/native/bench_bessel_lanes`, fastest of 15 rounds; every form's",
        "values checked identical to the one-at-a-time loop's):", "", "```",
        readLines(bessel_lanes_txt), "```", "")

md <- c(md, "## Reading the tables", "",
        "- Through `.Call` at large n, most of a call's time beyond the loop is the system handing out the",
        "  result's fresh pages (R allocates every result anew); the kernels ask for transparent huge pages",
        "  for large results, which makes that several times cheaper where the system grants them.",
        "- At small n a call on one thread costs about a microsecond whatever n: `.Call` itself, R's Bessel",
        "  function (one evaluation gives both orders for the score), the kernel's loop over a few",
        "  observations, the allocation and the argument checks. Base R pays the same closure call and the",
        "  same Bessel function, so one thread is faster than base R at every n. With two or more threads",
        "  the start of the parallel region (table above), which grows with the team, decides at n = 10",
        "  and 100.",
        "- On all threads the loops with two vector functions per observation (the density: cos and exp;",
        "  the score: sin and cos) are bound by the cores' arithmetic, not by memory: in cache, where",
        "  memory is no limit, they are about as slow per observation as at n = 1e7. The in-cache",
        "  speed-ups show what all cores' vector units deliver together on this machine.",
        "- A team of all cores on a machine where other processes hold some of them waits at every call",
        "  for its descheduled threads (milliseconds, whatever n). All-thread rows of milliseconds at small",
        "  n show that wait, not the kernel; ask for fewer threads than idle cores on a shared machine.",
        "")

writeLines(md, out_md)
cat("wrote", out_md, "\n")
