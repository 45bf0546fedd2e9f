# Runs the installed package's testthat files in tests/testthat for
# `make check-memory`, each under a time limit except under valgrind.
# Arguments, all optional: a regex of test file names to leave out, then a
# shard "i/n" (run the i-th of n interleaved parts of the remaining files,
# sorted by name; i from 1); or "only" and a regex of the files to run. Names
# are matched without the "test-" prefix and ".R".
# Stops with an error on any failure, except with VANOMIR_TOLERATE_FAILURES
# set (the valgrind run): then failed expectations are listed and counted
# only. Valgrind computes long double at double precision, and R parses
# decimal literals in long double, so under valgrind a literal can come out
# one unit in the last place off and a test that compares at that level
# fails without any fault in the package.
args <- commandArgs(trailingOnly = TRUE)
tolerate <- nzchar(Sys.getenv("VANOMIR_TOLERATE_FAILURES"))
library(testthat)
files <- sort(sub("^test-(.*)\\.R$", "\\1",
                  list.files("tests/testthat", "^test-.*\\.R$")))
if (length(args) >= 2 && args[1] == "only") {
  files <- grep(args[2], files, value = TRUE)
} else {
  if (length(args) >= 1 && nzchar(args[1])) files <- grep(args[1], files, value = TRUE, invert = TRUE)
  if (length(args) >= 2) {
    shard <- as.integer(strsplit(args[2], "/", fixed = TRUE)[[1]])
    files <- files[seq_along(files) %% shard[2] == shard[1] %% shard[2]]
  }
}
if (!length(files)) stop("no test file selected")
cat("test files:", files, "\n")
# Each file in a child process under the time limit of tests/testthat.R
# (tests/testthat/timed-files.R; VANOMIR_TEST_TIME_LIMIT sets it, for the
# slower runs too), except under valgrind, which does not follow children:
# there the files run in this process, without a limit.
in_process <- grepl("vgpreload", Sys.getenv("LD_PRELOAD")) ||
  !nzchar(Sys.which("timeout"))
if (in_process) {
  res <- test_dir("tests/testthat", package = "vanomir", load_package = "installed",
                  reporter = "summary", stop_on_failure = !tolerate,
                  filter = paste0("^(", paste(files, collapse = "|"), ")$"))
  df <- as.data.frame(res)
  cat(sprintf("\n%d test files, %d expectations, %d failed, %d skipped\n",
              length(unique(df$file)), sum(df$nb), sum(df$failed),
              sum(df$skipped)))
} else {
  source("tests/testthat/timed-files.R")
  tab <- run_test_files("tests/testthat", files, reporter = "summary")
  cat(sprintf("\n%d test files, %d expectations, %d failed, %d skipped\n",
              nrow(tab), sum(tab$expectations, na.rm = TRUE),
              sum(tab$failed, tab$errors, na.rm = TRUE) + sum(tab$status %in% c("timeout", "crashed")),
              sum(tab$skipped, na.rm = TRUE)))
  if (!tolerate) report_test_files(tab)
}
