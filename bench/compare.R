# The k-sample tests: watson_two_test(B = 999) of two samples of 1e4 angles
# on 1 thread and on 8, and the single tests beside the circular package's
# (a black box, timed side by side in this run). Run from the checkout with
# the package installed, on 8 cores:
#   R_LIBS=lib taskset -c 0-7 Rscript bench/compare.R
# Writes its section of bench/RESULTS.md.
library(vanomir)
source("bench/section.R")
best_of <- function(fun, rounds = 3L) {
  min(vapply(seq_len(rounds), function(i) system.time(fun())[["elapsed"]], 0))
}
n <- 1e4L
B <- 999L
set.seed(1)
a <- rvm(n, 0, 1)
b <- rvm(n, 0.03, 1)
pv <- c()
secs <- vapply(c(1L, 8L), function(th) best_of(function() {
  set.seed(2)
  pv[as.character(th)] <<- watson_two_test(a, b, B = B, threads = th)$p.value
}), 0)
same <- length(unique(pv)) == 1L
t_us <- vapply(c(1L, 8L), function(th) best_of(function() {
  set.seed(2)
  uniform_scores_test(list(a, b), B = B, threads = th)
}), 0)

rows <- character()
have_circular <- requireNamespace("circular", quietly = TRUE)
if (have_circular) {
  ca <- circular::circular(a)
  cb <- circular::circular(b)
  x <- c(a, b)
  g <- rep(1:2, c(n, n))
  cx <- circular::circular(x)
  # circular has no permutation p-value: the time of one U2 (asymptotic)
  # each, and a permutation loop of 9 of its calls scaled to B.
  t_ours1 <- best_of(function() watson_two_test(a, b))
  t_theirs1 <- best_of(function() circular::watson.two.test(ca, cb))
  set.seed(3)
  t_loop <- best_of(function() {
    for (i in 1:9) {
      p <- sample(x)
      circular::watson.two.test(circular::circular(p[1:n]),
                                circular::circular(p[-(1:n)]))
    }
  }, 1L) * B / 9
  t_ww <- best_of(function() suppressWarnings(watson_williams_test(x, g)))
  t_ww_c <- best_of(function() circular::watson.williams.test(cx, g))
  t_wh <- best_of(function() uniform_scores_test(x, g))
  t_wh_c <- best_of(function() circular::watson.wheeler.test(cx, g))
  t_k <- best_of(function() kappa_test(x, g))
  t_k_c <- best_of(function() circular::equal.kappa.test(cx, g))
  rows <- c(
    sprintf("| Watson U2, asymptotic p-value | %.4f s | %.4f s | %.0f |", t_ours1, t_theirs1, t_theirs1 / t_ours1),
    sprintf("| Watson U2, B = 999 permutations (circular: a loop over its test, 9 timed, scaled) | %.3f s (1 thread) | %.1f s | %.0f |", secs[1], t_loop, t_loop / secs[1]),
    sprintf("| Watson-Williams | %.4f s | %.4f s | %.0f |", t_ww, t_ww_c, t_ww_c / t_ww),
    sprintf("| uniform scores (Watson-Wheeler), chi-squared | %.4f s | %.4f s | %.0f |", t_wh, t_wh_c, t_wh_c / t_wh),
    sprintf("| equal concentrations | %.4f s | %.4f s | %.0f |", t_k, t_k_c, t_k_c / t_k))
}

load <- if (file.exists("/proc/loadavg")) {
  sprintf(" Load average %s at the end of the run.",
          strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
} else ""
lines <- c(
  "## k-sample tests (bench/compare.R)",
  "",
  sprintf(paste0("`watson_two_test(a, b, B = 999)`, two samples of %s angles: ",
                 "%.3f s on 1 thread, %.3f s on 8 (goal: under 1 s on 8); the ",
                 "p-value is %s for both thread counts. The uniform-scores test ",
                 "with B = 999 on the same samples: %.3f s on 1 thread, %.3f s on 8.%s"),
          format(n, big.mark = ","), secs[1], secs[2],
          if (same) "the same" else "NOT the same", t_us[1], t_us[2], load),
  "")
if (length(rows)) {
  lines <- c(lines,
    sprintf("Against circular %s at 2 samples of %s angles (best of 3):",
            utils::packageVersion("circular"), format(n, big.mark = ",")),
    "",
    "| test | vanomir | circular | ratio |",
    "|---|---|---|---|",
    rows)
}
write_section("bench/RESULTS.md", "compare", lines)
cat(lines, sep = "\n")
