# Grouped fit of 1e7 angles in 10,000 groups, on 1 thread: vm_fit(y, group =)
# against tapply + circular::mle.vonmises and against data.table's grouped
# sums plus solve_kappa(); and the peak memory of vm_stats(y, group = <a
# double vector>) at n = 2e7 in a child process against a child that holds
# the same input and output. The circular peer is timed on a subset of the
# groups (all their angles) and scaled to all groups, since one full run
# takes minutes; the scaling is linear in the number of groups (each group is
# its own call). Run from the checkout with the package installed:
#   R_LIBS=lib Rscript bench/grouped.R [bench/RESULTS.md]
suppressPackageStartupMessages(library(vanomir))
source("bench/section.R")
out_md <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(out_md)) out_md <- "bench/RESULTS.md"

set.seed(1)
n <- 1e7
ngroups <- 10000L
g <- sample.int(ngroups, n, replace = TRUE)
y <- rvm(n, 0.5, 2) + (g %% 7) / 3
gd <- as.double(g)

# The least elapsed time of a few runs, in seconds.
best <- function(expr, iterations = 5) {
  e <- substitute(expr)
  env <- parent.frame()
  min(vapply(seq_len(iterations), function(i) {
    system.time(eval(e, env), gcFirst = FALSE)[["elapsed"]]
  }, 0))
}
# These angles span more than 2 pi, so a fit that is not told its units
# warns; the warning is part of the time, not of the output.
quiet <- function(e) suppressWarnings(e)
t_ours <- best(quiet(vm_fit(y, group = g, threads = 1)))
t_rad <- best(vm_fit(y, group = g, threads = 1, units = "radians"))
t_dbl <- best(vm_fit(y, group = gd, threads = 1, units = "radians"))
# Where the time goes: the grouped pass, the ungrouped pass over the same
# angles, and the fits of the 10,000 groups from their statistics.
t_pass <- best(vanomir:::vm_resultant(y, group = g, ngroups = ngroups))
t_flat <- best(vanomir:::vm_resultant(y))
s <- vm_stats(y, group = g, units = "radians")
t_solve <- best(vm_fit(s))
t_keys <- best(vanomir:::native_group_keys(gd))

sub_groups <- 200L
keep <- g <= sub_groups
ys <- y[keep]
gs <- g[keep]
peer <- function() {
  tapply(ys, gs, function(v) {
    unlist(circular::mle.vonmises(circular::circular(v), bias = FALSE)[
      c("mu", "kappa")])
  })
}
t_peer <- best(peer(), iterations = 1) * ngroups / sub_groups

# The two agree on the subset.
ref <- peer()
fit <- suppressWarnings(vm_fit(ys, group = gs))
dk <- max(abs(vapply(ref, `[[`, 0, "kappa") - fit$kappa) / fit$kappa)

have_dt <- requireNamespace("data.table", quietly = TRUE)
if (have_dt) {
  data.table::setDTthreads(1L)
  dt <- data.table::data.table(y = y, g = g)
  dt_fit <- function() {
    st <- dt[, list(n = .N, C = sum(cos(y)), S = sum(sin(y))), by = g]
    st[, kappa := solve_kappa(sqrt(C^2 + S^2) / n)]
  }
  environment(dt_fit) <- list2env(list(dt = dt, `:=` = data.table::`:=`),
                                  parent = asNamespace("data.table"))
  t_dt <- best(dt_fit(), iterations = 3)
  st <- dt_fit()
  st <- st[order(st$g)]
  fr <- vm_fit(y, group = g, threads = 1, units = "radians")
  dk_dt <- max(abs(st$kappa - fr$kappa) / fr$kappa)
}

# Peak resident memory (VmHWM) of a child that makes the data and then runs
# `work`, in MB.
child_peak <- function(work, n_child) {
  code <- sprintf(paste0(
    "suppressPackageStartupMessages(library(vanomir)); set.seed(2); ",
    "n <- %.0f; y <- runif(n, -pi, pi); g <- as.double(sample.int(10000L, n, TRUE)); ",
    "invisible(gc()); %s; ",
    "st <- readLines('/proc/self/status'); ",
    "cat(sub('[^0-9]*([0-9]+).*', '\\\\1', st[grepl('^VmHWM', st)]))"),
    n_child, work)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                 stdout = TRUE)
  as.numeric(out[length(out)]) / 1024
}
n_child <- 2e7
peak_hold <- child_peak(paste("out <- lapply(1:7, function(i) numeric(10000L));",
                              "keys <- data.frame(group = numeric(10000L))"),
                        n_child)
peak_ours <- child_peak("s <- vm_stats(y, group = g, threads = 1, units = 'radians')",
                        n_child)
peak_match <- child_peak("v <- sort(unique(g)); code <- match(g, v)", n_child)

ratio <- t_peer / t_ours
fmt <- function(s) if (s < 1) sprintf("%.1f ms", 1e3 * s) else sprintf("%.2f s", s)
lines <- c(
  "## Grouped fit: 1e7 angles in 10,000 groups, 1 thread (bench/grouped.R)",
  "",
  sprintf("Run on %s; R %s, circular %s%s. Command: `R_LIBS=lib Rscript bench/grouped.R`.",
          format(Sys.Date()), getRversion(), packageVersion("circular"),
          if (have_dt) sprintf(", data.table %s (1 thread)",
                               packageVersion("data.table")) else ""),
  "",
  # Other work on the machine inflates every row; the ratios stand better.
  sprintf("Load average at the end of the run (1, 5, 15 min): %s.",
          paste(strsplit(readLines("/proc/loadavg"), " ")[[1L]][1:3],
                collapse = ", ")),
  "",
  "| | time | peer / vanomir |",
  "|---|---:|---:|",
  sprintf("| vanomir `vm_fit(y, group = g, threads = 1)` (integer `g`, units not given) | %s | 1 |",
          fmt(t_ours)),
  sprintf("| the same with `units = \"radians\"` | %s | |", fmt(t_rad)),
  sprintf("| the same with `g` a double vector | %s | |", fmt(t_dbl)),
  sprintf("| `tapply` + `circular::mle.vonmises` (%d of %d groups timed, scaled) | %s | %.1f |",
          sub_groups, ngroups, fmt(t_peer), ratio),
  if (have_dt) {
    sprintf("| `data.table` `dt[, .(n = .N, C = sum(cos(y)), S = sum(sin(y))), by = g]` + `solve_kappa` | %s | %.1f |",
            fmt(t_dt), t_dt / t_ours)
  } else {
    "| `data.table` | not installed | |"
  },
  "",
  sprintf(paste("Of vanomir's time, the grouped pass over the angles takes %s",
                "(the ungrouped pass over the same angles %s), the fits of the",
                "%d groups from their statistics (one native call solves all",
                "the concentrations) %s; finding the %d groups of a double `g`",
                "natively takes %s.",
                "Largest relative difference in kappa against circular on the",
                "timed groups: %.1e (circular's kappa comes from an approximate",
                "inverse of I1/I0)%s."),
          fmt(t_pass), fmt(t_flat), ngroups, fmt(t_solve), ngroups, fmt(t_keys), dk,
          if (have_dt) sprintf(", against data.table's sums and `solve_kappa`: %.1e", dk_dt) else ""),
  "",
  sprintf(paste("Peak resident memory (VmHWM) of a child process at n = %.0e",
                "angles with a double `g` of 10,000 values (input %.0f MB):",
                "holding the input and an output of the same size %.0f MB;",
                "`vm_stats(y, group = g)` %.0f MB (%.2fx); for comparison,",
                "`sort(unique(g))` and `match()` alone, as the groups were",
                "found before, %.0f MB (%.2fx)."),
          n_child, 16 * n_child / 1e6, peak_hold, peak_ours,
          peak_ours / peak_hold, peak_match, peak_match / peak_hold))
writeLines(lines)
write_section(out_md, "grouped", lines)
