# Grouped fit of 1e7 angles in 10,000 groups, on 1 thread: vm_fit(y, group =)
# against tapply + circular::mle.vonmises. The peer is timed on a subset of
# the groups (all their angles) and scaled to all groups, since one full run
# takes minutes; the scaling is linear in the number of groups (each group is
# its own call). Run from the checkout with the package installed:
#   R_LIBS=lib Rscript bench/grouped.R [bench/RESULTS.md]
suppressPackageStartupMessages({
  library(vanomir)
  library(bench)
})
source("bench/section.R")
out_md <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(out_md)) out_md <- "bench/RESULTS.md"

set.seed(1)
n <- 1e7
ngroups <- 10000L
g <- sample.int(ngroups, n, replace = TRUE)
y <- rvm(n, 0.5, 2) + (g %% 7) / 3

ours <- bench::mark(vm_fit(y, group = g, threads = 1), iterations = 3,
                    check = FALSE, memory = TRUE, filter_gc = FALSE)
t_ours <- min(as.numeric(ours$time[[1]]))
# The one pass over the angles alone, to show where the time goes.
pass <- bench::mark(vanomir:::vm_resultant(y, group = g, ngroups = ngroups),
                    iterations = 3, check = FALSE, filter_gc = FALSE)
t_pass <- min(as.numeric(pass$time[[1]]))
core <- if (any(grepl("rowsum", deparse(vanomir:::vm_resultant)))) {
  "the temporary plain-R stand-in (rowsum), not the native kernel"
} else {
  "the native kernel"
}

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
tp <- bench::mark(peer(), iterations = 1, check = FALSE, memory = FALSE)
t_peer <- as.numeric(tp$time[[1]])[1] * ngroups / sub_groups

# The two agree on the subset.
ref <- peer()
fit <- suppressWarnings(vm_fit(ys, group = gs))
dk <- max(abs(vapply(ref, `[[`, 0, "kappa") - fit$kappa) / fit$kappa)

ratio <- t_peer / t_ours
fmt <- function(s) if (s < 1) sprintf("%.1f ms", 1e3 * s) else sprintf("%.2f s", s)
lines <- c(
  "## Grouped fit: 1e7 angles in 10,000 groups, 1 thread (bench/grouped.R)",
  "",
  sprintf("Run on %s; R %s, circular %s.", format(Sys.Date()),
          getRversion(), packageVersion("circular")),
  "",
  "| | time | ratio |",
  "|---|---:|---:|",
  sprintf("| vanomir `vm_fit(y, group = g, threads = 1)` | %s | 1 |", fmt(t_ours)),
  sprintf("| `tapply` + `circular::mle.vonmises` (%d of %d groups timed, scaled) | %s | %.1f |",
          sub_groups, ngroups, fmt(t_peer), ratio),
  "",
  sprintf(paste("Of vanomir's time, %s is the pass over the angles, here by",
                "%s. Memory allocated in R per grouped fit: %s. Largest",
                "relative difference in kappa between the two on the timed",
                "groups: %.1e (circular's kappa comes from an approximate",
                "inverse of I1/I0)."),
          fmt(t_pass), core, format(ours$mem_alloc[[1]]), dk))
writeLines(lines)
write_section(out_md, "grouped", lines)
