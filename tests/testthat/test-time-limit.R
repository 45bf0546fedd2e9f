# The time limit that tests/testthat.R and tools/run-tests.R run every test
# file under (timed-files.R): a file whose test never ends is stopped at the
# limit and reported with the test that was running, a failure or a crash is
# reported as such, and the other files' results stand.

test_that("a test that never ends is stopped at the limit and named; failures and crashes count", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("timeout")), "no timeout command")
  runner <- new.env()
  sys.source(test_path("timed-files.R"), envir = runner)
  dir <- tempfile("limit")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  fixture <- list(
    fine = c('test_that("passes", {', '  expect_equal(dvm(0, 0, 0), 1 / (2 * pi))', '})'),
    fail = c('warning("outside any test")',
             'test_that("passes", {', '  expect_true(TRUE)', '})',
             'test_that("fails", {', '  expect_identical(1, 2)', '})',
             'test_that("stops", {', '  stop("on purpose")', '})'),
    crash = c('test_that("ends the process", {',
              '  tools::pskill(Sys.getpid(), tools::SIGKILL)', '})'),
    # Spins for a minute and then passes: without the limit the file ends
    # "ok", and this test fails instead of hanging.
    spin = c('test_that("finishes", {', '  expect_true(TRUE)', '})',
             'test_that("spins", {', '  expect_true(TRUE)',
             '  t0 <- proc.time()[["elapsed"]]',
             '  while (proc.time()[["elapsed"]] - t0 < 60) {}', '})'))
  for (f in names(fixture)) writeLines(fixture[[f]], file.path(dir, paste0("test-", f, ".R")))
  log <- file.path(dir, "log")
  # A short limit for the spinning file; the others get room for a child's
  # start-up on a loaded machine.
  limit <- 5
  run <- function(files, limit) {
    runner$run_test_files(dir, files, limit = limit,
                          child = test_path("timed-file-child.R"), log = log)
  }
  capture.output(tab <- rbind(run(c("crash", "fail", "fine"), 120), run("spin", limit)))
  rownames(tab) <- tab$file
  expect_identical(tab$status, c("crashed", "failed", "ok", "timeout"))
  expect_identical(tab$file, paste0("test-", c("crash", "fail", "fine", "spin"), ".R"))
  expect_identical(tab["test-spin.R", "test"], "spins")
  # SIGTERM at the limit ends R at once; SIGKILL would follow 10 s later.
  expect_gte(tab["test-spin.R", "seconds"], limit)
  expect_lt(tab["test-spin.R", "seconds"], limit + 10)
  expect_identical(tab["test-fail.R", "failed"], 1L)
  expect_identical(tab["test-fail.R", "errors"], 1L)
  expect_identical(tab["test-fail.R", "passed"], 1L)
  expect_identical(tab["test-fine.R", c("failed", "passed")],
                   data.frame(failed = 0L, passed = 1L, row.names = "test-fine.R"))
  # The report names every file that did not pass, and how. Its counts, the
  # line CI reads, are the check reporter's: the failure, the error and the
  # two files that left no results fail, and the warning outside any test
  # counts too.
  shown <- capture.output(err <- tryCatch(runner$report_test_files(tab),
                                          error = conditionMessage))
  expect_match(err, "test-crash.R \\(crashed\\); test-fail.R \\(failed\\); test-spin.R \\(out of time in 'spins'\\)$")
  expect_identical(grep("^\\[ FAIL", shown, value = TRUE), "[ FAIL 4 | WARN 1 | SKIP 0 | PASS 2 ]")
  expect_output(runner$report_test_files(tab["test-fine.R", ]),
                "[ FAIL 0 | WARN 0 | SKIP 0 | PASS 1 ]", fixed = TRUE)
})
