# vm_gof(B = 999) at n = 1e4 on 1 thread and on all threads, with the time of
# each step of the bootstrap. Run from the checkout with the package
# installed:
#   R_LIBS=lib Rscript bench/gof.R
# Writes its section of bench/RESULTS.md.
library(vanomir)
source("bench/section.R")
ns <- asNamespace("vanomir")
n <- 1e4L
B <- 999L
cores <- parallel::detectCores()
thread_counts <- unique(c(1L, min(8L, cores), cores))
set.seed(1)
y <- rvm(n, 0.5, 2)
best_of <- function(fun, rounds = 3L) {
  min(vapply(seq_len(rounds), function(i) system.time(fun())[["elapsed"]], 0))
}

rows <- character()
pvals <- list()
for (stat in c("watson", "kuiper", "anderson-darling")) {
  secs <- vapply(thread_counts, function(th) best_of(function() {
    set.seed(2)
    pvals[[paste(stat, th)]] <<- vm_gof(y, stat, B = B, threads = th)$p.value
  }), 0)
  rows <- c(rows, sprintf("| %s | %s | %.2f s | %.2f s | %.2f s | %.1f |", stat,
                          format(n, big.mark = ","), secs[1], secs[2],
                          secs[length(secs)], secs[1] / secs[length(secs)]))
}
same <- all(vapply(c("watson", "kuiper", "anderson-darling"), function(s) {
  length(unique(unlist(pvals[grep(s, names(pvals))]))) == 1L
}, TRUE))

# The steps of one run, on all threads: draws, per-replicate fits,
# transforms, statistics.
th <- thread_counts[length(thread_counts)]
m <- B
set.seed(3)
t_draw <- best_of(function() yb <<- ns$draw_vm(n * m, 0.5, 2, th))
t_fit <- best_of(function() {
  fb <- ns$fit_columns(yb, n, m, th)
  mub <<- fb$mu
  kb <<- fb$kappa
})
t_stat <- best_of(function() .Call(ns$gof_edf, yb, n, mub, kb, 0L, th))
t_stat1 <- best_of(function() .Call(ns$gof_edf, yb, n, mub, kb, 0L, 1L))

load <- if (file.exists("/proc/loadavg")) {
  sprintf(" The machine was shared (load average %s at the end of the run), which weighs most on the all-threads figures.",
          strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
} else ""
md <- c("## Goodness of fit: vm_gof(B = 999) at n = 1e4", "",
        sprintf(paste0("Elapsed seconds of `vm_gof(y, statistic, B = %d, ",
                       "threads)`, best of three runs, on 1, %d and %d threads ",
                       "(%d cores); y is 10,000 draws from vM(0.5, 2). The ",
                       "p-values are %s for every thread count. Produced by ",
                       "`bench/gof.R`.%s"), B, thread_counts[2], th, cores,
                if (same) "identical" else "NOT identical", load), "",
        sprintf("| statistic | n | 1 thread | %d threads | %d threads | 1 / all |",
                thread_counts[2], th),
        "|:---|---:|---:|---:|---:|---:|", rows, "",
        sprintf(paste0("Where the time goes (all threads, the %d replicates of ",
                       "%s angles at once): draws %.2f s, refits %.2f s, ",
                       "transforms, sorting and Watson's statistic %.2f s ",
                       "(%.2f s on 1 thread)."),
                m, format(n, big.mark = ","), t_draw, t_fit, t_stat, t_stat1))
writeLines(md)
write_section("bench/RESULTS.md", "gof", md)
