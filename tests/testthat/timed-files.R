# Runs the test files of a testthat directory one at a time, each in a child
# R process under a time limit (timeout(1): SIGTERM at the limit, SIGKILL 10 s
# later), as ctest runs the native tests: a test that loops for ever or
# allocates without end fails its own file, with the test that was running
# named, instead of holding the run until CI's own timeout. Sourced by
# tests/testthat.R (R CMD check), tools/run-tests.R and test-time-limit.R.

# Seconds per test file: ten times the slowest file (the sweep, under CI's
# exhaustive form, about 100 s), so that its own per-call limits can report
# a hang there first, and far below CI's 90 minutes. VANOMIR_TEST_TIME_LIMIT
# overrides it for slower runs (sanitizers, gctorture); 0 turns it off.
test_time_limit <- function(default = 1200) {
  v <- Sys.getenv("VANOMIR_TEST_TIME_LIMIT")
  if (nzchar(v)) as.numeric(v) else default
}

# The test files of `dir` (names without "test-" and ".R"), sorted.
test_file_names <- function(dir) {
  sort(sub("^test-(.*)\\.R$", "\\1", list.files(dir, "^test-.*\\.R$")))
}

# Runs each file of `files` (names as test_file_names() gives them) and
# returns one row per file: its status ("ok", "failed", "timeout" or
# "crashed": the child ended without results), the counts of its results,
# its running time, and for a timeout the test that was running (NA when the
# file's own code outside any test was). `reporter` is "check" (R CMD
# check's) or "summary"; the children print to this process's output.
# `child` is the script each child runs; `log` where the children's output
# goes ("" for this process's output, or a file that each child rewrites).
run_test_files <- function(dir, files = test_file_names(dir), limit = test_time_limit(),
                           package = "vanomir", reporter = "check",
                           libpaths = .libPaths(),
                           child = file.path(dir, "timed-file-child.R"), log = "") {
  child <- normalizePath(child)
  dir <- normalizePath(dir)
  work <- tempfile("timed")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  rscript <- file.path(R.home("bin"), "Rscript")
  rows <- lapply(files, function(f) {
    input <- file.path(work, paste0(f, ".in.rds"))
    output <- file.path(work, paste0(f, ".out.rds"))
    progress <- file.path(work, paste0(f, ".where"))
    saveRDS(list(libpaths = libpaths, dir = dir, name = f, package = package,
                 reporter = reporter, progress = progress), input)
    args <- c(shQuote(rscript), "--vanilla", shQuote(child), shQuote(input),
              shQuote(output))
    t0 <- proc.time()[["elapsed"]]
    status <- if (limit > 0) {
      system2("timeout", c("-k", "10", format(limit, scientific = FALSE), args),
              stdout = log, stderr = log)
    } else {
      system2(rscript, args[-1], stdout = log, stderr = log)
    }
    seconds <- proc.time()[["elapsed"]] - t0
    res <- if (file.exists(output)) readRDS(output)
    # 124: ended by SIGTERM at the limit; 137: by SIGKILL, from timeout 10 s
    # later or from elsewhere (the out-of-memory killer) before the limit.
    timed_out <- limit > 0 && is.null(res) && status %in% c(124L, 137L) &&
      seconds >= limit
    row <- data.frame(file = paste0("test-", f, ".R"),
                      status = if (timed_out) "timeout"
                               else if (is.null(res) || status != 0) "crashed"
                               else if (res$failed > 0 || res$errors > 0) "failed"
                               else "ok",
                      expectations = if (is.null(res)) NA_integer_ else res$expectations,
                      failed = if (is.null(res)) NA_integer_ else res$failed,
                      errors = if (is.null(res)) NA_integer_ else res$errors,
                      warnings = if (is.null(res)) NA_integer_ else res$warnings,
                      skipped = if (is.null(res)) NA_integer_ else res$skipped,
                      passed = if (is.null(res)) NA_integer_ else res$passed,
                      check_fail = if (is.null(res)) NA_integer_ else res$check[["fail"]],
                      check_warn = if (is.null(res)) NA_integer_ else res$check[["warn"]],
                      check_skip = if (is.null(res)) NA_integer_ else res$check[["skip"]],
                      check_pass = if (is.null(res)) NA_integer_ else res$check[["pass"]],
                      seconds = seconds, exit = status,
                      test = if (timed_out) running_test(progress) else NA_character_,
                      stringsAsFactors = FALSE)
    cat(sprintf("%s: %s, %s expectations, %.1f s\n", row$file, row$status,
                format(row$expectations), seconds))
    if (row$status == "timeout") {
      cat(sprintf("\n%s: stopped at the time limit of %s s, in %s\n", row$file,
                  format(limit), if (is.na(row$test)) "code outside any test"
                                 else sprintf("test '%s'", row$test)))
    } else if (row$status == "crashed") {
      cat(sprintf("\n%s: the R process ended (exit status %d) without results\n",
                  row$file, status))
    }
    row
  })
  do.call(rbind, rows)
}

# The test that a LocationReporter's file shows started and not ended.
running_test <- function(progress) {
  if (!file.exists(progress)) return(NA_character_)
  lines <- readLines(progress, warn = FALSE)
  marks <- grep("^(Start|End) test: ", lines, value = TRUE)
  last <- utils::tail(marks, 1)
  if (!length(last) || startsWith(last, "End")) return(NA_character_)
  sub("^Start test: ", "", last)
}

# Prints the sums of the files' check reporter counts in its form (the line
# CI's summary reads), where a file that left no results (out of time,
# crashed) counts as one failure, and stops, naming every file that failed,
# ran out of time or crashed.
report_test_files <- function(tab) {
  n <- function(x) sum(x, na.rm = TRUE)
  lost <- sum(tab$status %in% c("timeout", "crashed"))
  cat(sprintf("\n[ FAIL %d | WARN %d | SKIP %d | PASS %d ]\n",
              n(tab$check_fail) + lost, n(tab$check_warn), n(tab$check_skip),
              n(tab$check_pass)))
  bad <- tab$status != "ok"
  if (any(bad)) {
    what <- ifelse(tab$status == "timeout",
                   paste0("out of time", ifelse(is.na(tab$test), "",
                                                paste0(" in '", tab$test, "'"))),
                   tab$status)
    stop("test files not passed: ",
         paste0(tab$file[bad], " (", what[bad], ")", collapse = "; "), call. = FALSE)
  }
  invisible(tab)
}

