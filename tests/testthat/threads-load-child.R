# Child process of test-threads-load.R. Runs the kernels on 2 threads, then
# forks 2 workers with parallel::mclapply that run them again, for a bounded
# number of rounds, and saves every result. Run as
#   Rscript --vanilla threads-load-child.R INPUT.rds OUTPUT.rds
# The parent runs it under a time limit, so a deadlock after fork shows as a
# missing OUTPUT instead of a hung test run.
files <- commandArgs(trailingOnly = TRUE)
input <- readRDS(files[1])
.libPaths(input$libpaths)
library(vanomir)

kernels <- function(threads) {
  y <- input$y
  th <- input$theta
  list(
    density = .Call("circ_density", y, th, NULL, 1L, 0L, threads, PACKAGE = "vanomir"),
    density_sum = .Call("circ_density", y, th, NULL, 1L, 1L, threads, PACKAGE = "vanomir"),
    score = .Call("circ_score", y, th, NULL, 0L, threads, PACKAGE = "vanomir"),
    score_sum = .Call("circ_score", y, th, NULL, 1L, threads, PACKAGE = "vanomir"))
}

one <- kernels(1L)
rounds <- list()
for (r in seq_len(input$rounds)) {
  # The parent's thread pool is live when the workers are forked.
  parent <- kernels(2L)
  workers <- parallel::mclapply(seq_len(input$jobs), function(i) kernels(2L),
                                mc.cores = 2)
  rounds[[r]] <- list(parent = parent, workers = workers)
}
saveRDS(list(one = one, rounds = rounds), files[2])
