# Child process of test-threads-load.R. Runs OpenMP regions through another
# package (data.table) before vanomir is ever loaded, then loads vanomir for
# the first time inside forked parallel::mclapply workers, which ask for two
# threads. Run as
#   Rscript --vanilla fork-first-load-child.R INPUT.rds OUTPUT.rds
# under a time limit: a hang in the workers shows as a missing OUTPUT.
files <- commandArgs(trailingOnly = TRUE)
input <- readRDS(files[1])
.libPaths(input$libpaths)
data.table::setDTthreads(4L)
invisible(data.table::fsort(stats::runif(2e6)))
stopifnot(!"vanomir" %in% loadedNamespaces())
res <- parallel::mclapply(1:2, function(i) {
  vanomir::dvm(input$y, 0.3, 2, threads = 2L)
}, mc.cores = 2)
saveRDS(res, files[2])
