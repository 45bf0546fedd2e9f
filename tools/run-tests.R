# Runs the installed package's testthat files in tests/testthat for
# `make check-memory`. Arguments: "only" or "except", then a regex of test
# file names (matched without the "test-" prefix and ".R"); with none, every
# file runs. Stops with an error on any failure.
args <- commandArgs(trailingOnly = TRUE)
library(testthat)
run <- function(...) {
  test_dir("tests/testthat", package = "vanomir", load_package = "installed",
           reporter = "summary", stop_on_failure = TRUE, ...)
}
res <- if (length(args) < 2) {
  run()
} else {
  run(filter = args[2], invert = identical(args[1], "except"))
}
df <- as.data.frame(res)
cat(sprintf("\n%d test files, %d expectations, %d failed, %d skipped\n",
            length(unique(df$file)), sum(df$nb), sum(df$failed),
            sum(df$skipped)))
