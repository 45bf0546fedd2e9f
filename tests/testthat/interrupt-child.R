# Child process of test-interrupt.R: evaluates one long call inside
# tryCatch(interrupt = ), after writing its process id so that the parent can
# send it SIGINT, then checks that the session is still usable.
#   Rscript --vanilla interrupt-child.R INPUT.rds OUTPUT.rds
files <- commandArgs(trailingOnly = TRUE)
input <- readRDS(files[1])
.libPaths(input$libpaths)
library(vanomir)
# The arguments are built here, so that large ones need not pass through a
# file, and before the process id is written, so that the signal finds the
# long call already running.
args <- eval(input$args)
writeLines(as.character(Sys.getpid()), input$pidfile)
t0 <- proc.time()[["elapsed"]]
caught <- tryCatch({
  do.call(input$fun, args)
  "finished"
}, interrupt = function(e) "interrupt")
elapsed <- proc.time()[["elapsed"]] - t0
# The wall clock, which the parent's clock of the signal is comparable with.
ended <- as.numeric(Sys.time())
# The next calls work, on one and on two threads.
after <- list(dvm(c(0, 1), 0.5, 2), dvm(c(0, 1), 0.5, 2, threads = 2L),
              bessel_ratio(c(1, 10)))
saveRDS(list(caught = caught, elapsed = elapsed, ended = ended, after = after), files[2])
