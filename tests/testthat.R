library(testthat)
library(vanomir)

# Each test file runs in a child R process under a time limit, several at
# once (testthat/timed-files.R), so that a test that never ends fails, named,
# instead of holding the check. Without timeout(1) the files run here,
# without a limit.
if (.Platform$OS.type == "unix" && nzchar(Sys.which("timeout"))) {
  source(file.path("testthat", "timed-files.R"))
  report_test_files(run_test_files("testthat"))
} else {
  test_check("vanomir")
}
