# vm_fit and the resultant kernel: vm_fit at n = 1e7 on 1 and all threads
# against circular::mle.vonmises(bias = FALSE), the resultant kernel against
# the log-density kernel on 1 thread, vm_fit's memory, and the size below
# which a kernel call is faster on one thread than on two (the crossover the
# routines' thread policy uses). Writes its section of bench/RESULTS.md (replacing an
# earlier one), and prints it.
#
# Run from the repository root after `make install` (`make bench` runs it):
#
#   R_LIBS=lib Rscript bench/fit.R [RESULTS.md]
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args) >= 1) args[1] else file.path("bench", "RESULTS.md")

# The routines run inputs below a size on one thread (kSingleThreadBelow in
# src/frame_threads.h), which the small-n table below shows.
single_thread_below <- as.integer(sub(
  ".*kSingleThreadBelow = ([0-9]+);.*", "\\1",
  grep("constexpr Index kSingleThreadBelow", readLines("src/frame_threads.h"),
       value = TRUE)))
library(vanomir)
stopifnot(requireNamespace("bench", quietly = TRUE),
          requireNamespace("circular", quietly = TRUE))

cores <- parallel::detectCores()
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
      res <- bench::mark(exprs = exprs[nm], env = env, check = FALSE,
                         iterations = iterations, time_unit = "s",
                         filter_gc = FALSE, memory = FALSE)
      best[nm] <- min(best[nm], as.numeric(res$min))
    }
  }
  best
}

set.seed(1)
n <- 1e7
y <- rvm(n, 1, 2)
yc <- suppressWarnings(circular::circular(y))
big <- fastest(list(
  fit_1 = quote(vm_fit(y, threads = 1L)),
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

# Memory: what one vm_fit call allocates, after a warm-up call.
invisible(vm_fit(y))
mem <- bench::mark(vm_fit(y), iterations = 3, check = FALSE)$mem_alloc
fit <- vm_fit(y)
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
  sprintf("Run on %s; %d cores (`parallel::detectCores()`); %s; circular %s.",
          format(Sys.Date()), cores, R.version.string,
          as.character(utils::packageVersion("circular"))),
  "Fastest of 5 rounds of 8 iterations, the expressions in random order in each round.", "",
  "| n = 1e7 | time | ratio |", "|---|---:|---:|",
  sprintf("| `circular::mle.vonmises(bias = FALSE)` | %s | |", ms(big[["circular"]])),
  sprintf("| `vm_fit`, 1 thread | %s | circular / vm_fit: %.1f |", ms(big[["fit_1"]]),
          big[["circular"]] / big[["fit_1"]]),
  sprintf("| `vm_fit`, %d threads | %s | 1 thread / %d threads: %.1f |", cores,
          ms(big[["fit_all"]]), cores, big[["fit_1"]] / big[["fit_all"]]),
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
          cores, paste(format(utils::head(as.numeric(strsplit(
            if (file.exists("/proc/loadavg")) readLines("/proc/loadavg") else "NA", " ")[[1]]), 1)),
            collapse = "")),
  "",
  sprintf(paste("Memory of `vm_fit(y)` at n = 1e7 (`bench::mark` mem_alloc, after a warm-up",
                "call): %s; the fit object without `y` (which refers to the caller's vector,",
                "not a copy): %.0f bytes."), format(mem), fit_size),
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
