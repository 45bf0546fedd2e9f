# vm_fit and the resultant kernel: vm_fit at n = 1e7 on 1 and all threads
# against circular::mle.vonmises(bias = FALSE), with one missing angle and
# with a names attribute against without, rayleigh_test against vm_fit, vm_fit
# at n = 10 against circular, the resultant kernel against the log-density
# kernel on 1 thread, vm_fit's memory, where the time of a fit goes (Rprof),
# and the size below which a kernel call is faster on one thread than on two
# (the crossover the routines' thread policy uses). Writes its section of
# bench/RESULTS.md (replacing an earlier one), and prints it.
#
# Run from the repository root after `make install` (`make bench` runs it);
# "all threads" are the cores the process may run on, so pin them to compare
# thread counts on a shared machine:
#
#   R_LIBS=lib taskset -c 0-9 Rscript bench/fit.R [RESULTS.md]
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args) >= 1) args[1] else file.path("bench", "RESULTS.md")

# The routines run inputs below a size on one thread (kSingleThreadBelow in
# src/frame_threads.h), which the small-n table below shows.
single_thread_below <- as.integer(sub(
  ".*kSingleThreadBelow = ([0-9]+);.*", "\\1",
  grep("constexpr Index kSingleThreadBelow", readLines("src/frame_threads.h"),
       value = TRUE)))
library(vanomir)
stopifnot(requireNamespace("circular", quietly = TRUE))

# The cores this process may run on (taskset), else all of them.
cores <- tryCatch(length(parallel::mcaffinity()), error = function(e) NA_integer_)
if (is.na(cores) || cores < 1L) cores <- parallel::detectCores()
resultant <- vanomir:::circ_resultant
density <- vanomir:::circ_density
theta <- c(tan(0.3 / 2), log(2.5))

# Rounds of side-by-side timings, each expression keeping its fastest run: on
# a shared machine other work only ever adds time, in bursts.
fastest <- function(exprs, rounds, iterations, env = parent.frame()) {
  best <- rep(Inf, length(exprs))
  names(best) <- names(exprs)
  for (r in seq_len(rounds)) {
    for (nm in sample(names(exprs))) {
      e <- exprs[[nm]]
      for (i in seq_len(iterations)) {
        t0 <- Sys.time()
        eval(e, env)
        best[nm] <- min(best[nm], as.numeric(Sys.time() - t0, units = "secs"))
      }
    }
  }
  best
}

# Bytes that R allocates evaluating e (Rprofmem: every vector allocation),
# after a warm-up call.
allocated <- function(e, env = parent.frame()) {
  eval(e, env)
  f <- tempfile()
  Rprofmem(f, threshold = 0)
  eval(e, env)
  Rprofmem(NULL)
  lines <- readLines(f)
  unlink(f)
  sum(as.numeric(sub("^([0-9]+) ?:.*", "\\1", grep("^[0-9]+ ?:", lines, value = TRUE))))
}

# The median time of one call, over `batches` batches of `per` calls.
median_call <- function(e, batches = 100L, per = 100L, env = parent.frame()) {
  f <- eval(call("function", NULL, e), env)
  f()
  b <- numeric(batches)
  for (j in seq_len(batches)) {
    t0 <- Sys.time()
    for (i in seq_len(per)) f()
    b[j] <- as.numeric(Sys.time() - t0, units = "secs") / per
  }
  stats::median(b)
}

# The functions taking most of `total` seconds of repeated e (Rprof).
profile_top <- function(e, reps, top = 6L, env = parent.frame()) {
  f <- tempfile()
  Rprof(f, interval = 0.001)
  for (i in seq_len(reps)) eval(e, env)
  Rprof(NULL)
  s <- summaryRprof(f)$by.self
  unlink(f)
  s <- utils::head(s[order(-s$self.time), ], top)
  paste(sprintf("%s %.0f%%", rownames(s), s$self.pct), collapse = ", ")
}

set.seed(1)
n <- 1e7
y <- rvm(n, 1, 2)
yc <- suppressWarnings(circular::circular(y))
y_na <- y
y_na[n / 2] <- NA
y_named <- y
names(y_named) <- as.character(seq_len(n) %% 1000L)
big <- fastest(list(
  fit_1 = quote(vm_fit(y, threads = 1L)),
  fit_na_1 = quote(vm_fit(y_na, threads = 1L)),
  fit_named_1 = quote(vm_fit(y_named, threads = 1L)),
  rayleigh_1 = quote(rayleigh_test(y, threads = 1L)),
  rayleigh_all = bquote(rayleigh_test(y, threads = .(cores))),
  fit_all = bquote(vm_fit(y, threads = .(cores))),
  circular = quote(circular::mle.vonmises(yc, bias = FALSE)),
  resultant_1 = quote(.Call(resultant, y, NULL, NULL, 1L, 1L)),
  density_sum_1 = quote(.Call(density, y, theta, NULL, TRUE, TRUE, 1L)),
  density_each_1 = quote(.Call(density, y, theta, NULL, TRUE, FALSE, 1L)),
  resultant_all = bquote(.Call(resultant, y, NULL, NULL, 1L, .(cores))),
  resultant_2 = quote(.Call(resultant, y, NULL, NULL, 1L, 2L)),
  resultant_4 = quote(.Call(resultant, y, NULL, NULL, 1L, 4L)),
  resultant_8 = quote(.Call(resultant, y, NULL, NULL, 1L, 8L))
), rounds = 5, iterations = 8)

# Memory: what one call allocates, after a warm-up call.
mem <- allocated(quote(vm_fit(y)))
mem_na <- allocated(quote(vm_fit(y_na)))
mem_named <- allocated(quote(vm_fit(y_named)))
mem_rayleigh <- allocated(quote(rayleigh_test(y)))
fit <- vm_fit(y)
where_big <- profile_top(quote(vm_fit(y)), 40L)

# n = 10: the median call of 1e4 (100 batches of 100).
y10 <- rvm(10, 1, 2)
y10c <- suppressWarnings(circular::circular(y10))
t10 <- c(fit = median_call(quote(vm_fit(y10))),
         circular = median_call(quote(circular::mle.vonmises(y10c, bias = FALSE))),
         resultant = median_call(quote(.Call(resultant, y10, NULL, NULL, 1L, 1L))))
where_small <- profile_top(quote(vm_fit(y10)), 20000L)
fit_size <- as.numeric(utils::object.size(fit[setdiff(names(fit), "y")]))

# Crossover: the resultant kernel and the summed log-density kernel through
# .Call at small n, on 1 and 2 threads (below the throttle both run one).
sizes <- c(250, 500, 1000, 1500, 2000, 3000, 5000, 10000)
small <- list()
for (m in sizes) {
  ym <- y[seq_len(m)]
  t <- fastest(list(
    r1 = quote(.Call(resultant, ym, NULL, NULL, 1L, 1L)),
    r2 = quote(.Call(resultant, ym, NULL, NULL, 1L, 2L)),
    d1 = quote(.Call(density, ym, theta, NULL, TRUE, TRUE, 1L)),
    d2 = quote(.Call(density, ym, theta, NULL, TRUE, TRUE, 2L)),
    e1 = quote(.Call(density, ym, theta, NULL, TRUE, FALSE, 1L)),
    e2 = quote(.Call(density, ym, theta, NULL, TRUE, FALSE, 2L)),
    f1 = quote(vm_fit(ym, threads = 1L)),
    f2 = quote(vm_fit(ym, threads = 2L))
  ), rounds = 3, iterations = 2000)
  small[[length(small) + 1]] <- data.frame(n = m, r1 = t[["r1"]], r2 = t[["r2"]],
                                           d1 = t[["d1"]], d2 = t[["d2"]],
                                           e1 = t[["e1"]], e2 = t[["e2"]],
                                           f1 = t[["f1"]], f2 = t[["f2"]])
}
small <- do.call(rbind, small)

ms <- function(s) sprintf("%.2f ms", s * 1e3)
us <- function(s) sprintf("%.2f", s * 1e6)
md <- c(
  "## vm_fit and the resultant kernel (bench/fit.R)", "",
  sprintf("Run on %s; %d cores to run on (`parallel::mcaffinity()`); %s; circular %s.",
          format(Sys.Date()), cores, R.version.string,
          as.character(utils::packageVersion("circular"))),
  "Produced by `R_LIBS=lib taskset -c 0-9 Rscript bench/fit.R` (10 cores of a shared machine).",
  sprintf(paste("Fastest of 5 rounds of 8 iterations, the expressions in random order in each round;",
                "%d threads are the cores this process could run on (`taskset`)."), cores), "",
  "| n = 1e7 | time | ratio |", "|---|---:|---:|",
  sprintf("| `circular::mle.vonmises(bias = FALSE)` | %s | |", ms(big[["circular"]])),
  sprintf("| `vm_fit`, 1 thread | %s | circular / vm_fit: %.1f |", ms(big[["fit_1"]]),
          big[["circular"]] / big[["fit_1"]]),
  sprintf("| `vm_fit`, %d threads | %s | 1 thread / %d threads: %.1f |", cores,
          ms(big[["fit_all"]]), cores, big[["fit_1"]] / big[["fit_all"]]),
  sprintf("| `vm_fit`, 1 thread, one missing angle | %s | / without: %.2f |",
          ms(big[["fit_na_1"]]), big[["fit_na_1"]] / big[["fit_1"]]),
  sprintf("| `vm_fit`, 1 thread, a names attribute | %s | / without: %.2f |",
          ms(big[["fit_named_1"]]), big[["fit_named_1"]] / big[["fit_1"]]),
  sprintf("| `rayleigh_test`, 1 thread | %s | / `vm_fit`: %.2f |",
          ms(big[["rayleigh_1"]]), big[["rayleigh_1"]] / big[["fit_1"]]),
  sprintf("| `rayleigh_test`, %d threads | %s | 1 thread / %d threads: %.1f |", cores,
          ms(big[["rayleigh_all"]]), cores, big[["rayleigh_1"]] / big[["rayleigh_all"]]),
  sprintf("| resultant kernel, 1 thread | %s | / log-density summed: %.2f; / per angle: %.2f |",
          ms(big[["resultant_1"]]), big[["resultant_1"]] / big[["density_sum_1"]],
          big[["resultant_1"]] / big[["density_each_1"]]),
  sprintf("| log-density kernel summed, 1 thread | %s | |", ms(big[["density_sum_1"]])),
  sprintf("| log-density kernel per angle, 1 thread | %s | |", ms(big[["density_each_1"]])),
  sprintf("| resultant kernel, %d threads | %s | 1 thread / %d threads: %.1f |", cores,
          ms(big[["resultant_all"]]), cores, big[["resultant_1"]] / big[["resultant_all"]]),
  "",
  sprintf(paste("Resultant kernel, 1 thread over k threads: %.1f (k = 2), %.1f (4), %.1f (8),",
                "%.1f (%d). The machine is shared: other work on its cores (load average %s",
                "at the end of this run) caps what the larger teams reach."),
          big[["resultant_1"]] / big[["resultant_2"]], big[["resultant_1"]] / big[["resultant_4"]],
          big[["resultant_1"]] / big[["resultant_8"]], big[["resultant_1"]] / big[["resultant_all"]],
          cores, if (file.exists("/proc/loadavg")) {
            strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
          } else "NA"),
  "",
  sprintf(paste("Memory at n = 1e7 (bytes R allocates in one call, after a warm-up call, from",
                "`Rprofmem`; the input is 80 MB): `vm_fit(y)` %.0f, with one missing angle %.0f,",
                "with a names attribute %.0f, `rayleigh_test(y)` %.0f. The fit object without",
                "`y` (which refers to the caller's vector, not a copy) is %.0f bytes."),
          mem, mem_na, mem_named, mem_rayleigh, fit_size),
  "",
  sprintf(paste("n = 10, median call of 1e4 (100 batches of 100): `vm_fit` %.1f us,",
                "`circular::mle.vonmises(bias = FALSE)` %.1f us (circular / vm_fit: %.1f),",
                "the resultant kernel through .Call %.1f us."),
          t10[["fit"]] * 1e6, t10[["circular"]] * 1e6, t10[["circular"]] / t10[["fit"]],
          t10[["resultant"]] * 1e6),
  "",
  sprintf("Where the time goes (Rprof, self time): `vm_fit(y)` at n = 1e7, 1 thread: %s.",
          where_big),
  sprintf("At n = 10: %s.", where_small),
  "",
  paste("Small n (microseconds) on 1 and 2 threads: the kernels through .Call and vm_fit",
        "(its R code is most of its time here). Below the throttle both columns run on one",
        "thread; above it, the second thread's gain."), "",
  paste("| n | resultant, 1 | resultant, 2 | log-density sum, 1 | log-density sum, 2 |",
        "log-density per angle, 1 | per angle, 2 | vm_fit, 1 | vm_fit, 2 |"),
  "|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %d | %s | %s | %s | %s | %s | %s | %s | %s |", as.integer(small$n),
          us(small$r1), us(small$r2), us(small$d1), us(small$d2), us(small$e1),
          us(small$e2), us(small$f1), us(small$f2)),
  "",
  sprintf(paste("The routines run inputs of fewer than %d angles on one thread whatever",
                "`threads` asks (`kSingleThreadBelow` in src/frame_threads.h): the crossover",
                "this table showed when the routines took the count as given (2,000 to 3,000",
                "angles, bench/RESULTS.md of 2026-12-22)."),
          single_thread_below),
  "")
cat(md, sep = "\n")

# Replace this script's section of RESULTS.md, or append it.
old <- if (file.exists(out_md)) readLines(out_md) else character()
start <- grep("^## vm_fit and the resultant kernel", old)
if (length(start)) {
  nxt <- grep("^## ", old)
  nxt <- nxt[nxt > start[1]]
  end <- if (length(nxt)) nxt[1] - 1 else length(old)
  old <- c(old[seq_len(start[1] - 1)], md, old[-seq_len(end)])
} else {
  old <- c(old, "", md)
}
writeLines(old, out_md)
