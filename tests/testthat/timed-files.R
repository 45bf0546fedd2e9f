# Runs the test files of a testthat directory, several at once, each in a
# child R process under a time limit (timeout(1): SIGTERM at the limit, SIGKILL 10 s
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

# How many test files run at once: VANOMIR_TEST_JOBS, else the number of
# processors this process may run on (nproc follows taskset and cgroup
# limits), else one.
test_jobs <- function() {
  v <- Sys.getenv("VANOMIR_TEST_JOBS")
  n <- if (nzchar(v)) {
    as.integer(v)
  } else if (nzchar(Sys.which("nproc"))) {
    suppressWarnings(as.integer(system2("nproc", stdout = TRUE, stderr = FALSE)[1]))
  }
  if (!length(n) || is.na(n)) 1L else max(1L, n)
}

# The order to start `files` in: longest first by the seconds that
# timed-files-seconds.csv records for them (the slowest file started last
# would hold the run alone at its end), files it does not list at the
# median, ties by name.
start_order <- function(dir, files) {
  f <- file.path(dir, "timed-files-seconds.csv")
  tab <- if (file.exists(f)) utils::read.csv(f, comment.char = "#", stringsAsFactors = FALSE)
  known <- if (is.null(tab)) numeric() else stats::setNames(tab$seconds, tab$file)
  guess <- if (length(known)) stats::median(known) else 1
  cost <- ifelse(files %in% names(known), known[files], guess)
  order(-cost, files)
}

# Runs each file of `files` (names as test_file_names() gives them), `jobs`
# at a time, and returns one row per file, in the order of `files`: its
# status ("ok", "failed", "timeout" or "crashed": the child ended without
# results), the counts of its results, its running time, and for a timeout
# the test that was running (NA when the file's own code outside any test
# was). `reporter` is "check" (R CMD check's) or "summary". Each child's
# output is kept apart and shown whole when it ends, on this process's
# output (`log` = "") or written to the file `log` (each child's replacing
# the one before). `child` is the script each child runs.
run_test_files <- function(dir, files = test_file_names(dir), limit = test_time_limit(),
                           package = "vanomir", reporter = "check",
                           libpaths = .libPaths(),
                           child = file.path(dir, "timed-file-child.R"), log = "",
                           jobs = test_jobs()) {
  child <- normalizePath(child)
  dir <- normalizePath(dir)
  work <- tempfile("timed")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  rscript <- file.path(R.home("bin"), "Rscript")
  path <- function(f, ext) file.path(work, paste0(f, ext))
  start <- function(f) {
    saveRDS(list(libpaths = libpaths, dir = dir, name = f, package = package,
                 reporter = reporter, progress = path(f, ".where")), path(f, ".in.rds"))
    args <- c(shQuote(rscript), "--vanilla", shQuote(child), shQuote(path(f, ".in.rds")),
              shQuote(path(f, ".out.rds")))
    if (limit > 0) {
      args <- c("timeout", "-k", "10", format(limit, scientific = FALSE), args)
    }
    # The exit status is written last, so its file says the child has ended.
    cmd <- sprintf("%s >%s 2>&1; echo $? >%s", paste(args, collapse = " "),
                   shQuote(path(f, ".log")), shQuote(path(f, ".rc")))
    system2("sh", c("-c", shQuote(cmd)), wait = FALSE)
    proc.time()[["elapsed"]]
  }
  ended <- function(f) {
    rc <- path(f, ".rc")
    file.exists(rc) && length(readLines(rc, warn = FALSE)) > 0
  }
  finish <- function(f, seconds) {
    shown <- readLines(path(f, ".log"), warn = FALSE)
    if (identical(log, "")) writeLines(shown) else writeLines(shown, log)
    status <- as.integer(readLines(path(f, ".rc"), warn = FALSE)[1])
    output <- path(f, ".out.rds")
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
                      test = if (timed_out) running_test(path(f, ".where")) else NA_character_,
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
  }
  rows <- vector("list", length(files))
  pending <- files[start_order(dir, files)]
  began <- numeric()
  repeat {
    while (length(began) < jobs && length(pending)) {
      began[[pending[1]]] <- start(pending[1])
      pending <- pending[-1]
    }
    if (!length(began)) break
    done <- names(began)[vapply(names(began), ended, TRUE)]
    for (f in done) {
      rows[[match(f, files)]] <- finish(f, proc.time()[["elapsed"]] - began[[f]])
      began <- began[names(began) != f]
    }
    if (!length(done)) Sys.sleep(0.05)
  }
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

