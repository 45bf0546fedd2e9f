# Wall time of `make check`, whole and by stage, on 2 cores and on all of
# them. Run from the checkout (it runs make check itself, twice):
#   Rscript bench/check.R [CORES...]      e.g. Rscript bench/check.R 0,1 all
# Writes its section of bench/RESULTS.md.
source("bench/section.R")
sets <- commandArgs(trailingOnly = TRUE)
if (!length(sets)) sets <- c("0,1", "all")

# Runs make check on the cores `set` ("all": no taskset) and returns the
# seconds at which each stage ended, from the times its output lines came.
run_check <- function(set) {
  cmd <- if (set == "all") "make check 2>&1" else sprintf("taskset -c %s make check 2>&1", set)
  t0 <- proc.time()[["elapsed"]]
  con <- pipe(cmd, "r")
  marks <- c(build = NA, install = NA, checks = NA, tests = NA)
  lines <- character()
  repeat {
    l <- readLines(con, n = 1L, warn = FALSE)
    if (!length(l)) break
    now <- proc.time()[["elapsed"]] - t0
    lines <- c(lines, l)
    if (grepl("^\\* building ", l)) marks[["build"]] <- now
    if (grepl("^\\* checking whether package .* can be installed", l)) marks[["install"]] <- now
    if (grepl("^\\* checking tests \\.\\.\\.", l)) marks[["checks"]] <- now
    if (grepl("^  Running .testthat\\.R.", l)) marks[["tests"]] <- now
  }
  status <- close(con)
  total <- proc.time()[["elapsed"]] - t0
  ok <- any(grepl("^Status: OK", lines)) && (is.null(status) || identical(as.integer(status), 0L))
  if (!ok) {
    message("make check on cores ", set, " failed; its last lines:")
    writeLines(utils::tail(lines, 40), stderr())
  }
  native <- sub(".*= *([0-9.]+) sec.*", "\\1", grep("Total Test time", lines, value = TRUE))
  list(set = set, ok = ok, total = total, marks = marks,
       native = if (length(native)) as.numeric(native[1]) else NA,
       cores = if (set == "all") parallel::detectCores() else length(strsplit(set, ",")[[1]]))
}

runs <- lapply(sets, run_check)
load <- readLines("/proc/loadavg")
rows <- vapply(runs, function(r) {
  m <- r$marks
  sprintf("| %d | %.0f s | %.0f s | %.0f s | %.0f s | %.0f s | %.0f s | %s |", r$cores, r$total,
          m[["build"]], m[["install"]] - m[["build"]], m[["checks"]] - m[["install"]],
          m[["tests"]] - m[["checks"]], r$total - m[["tests"]],
          if (r$ok) "OK" else "failed")
}, "")
write_section("bench/RESULTS.md", "check", c(
  "## make check",
  "",
  sprintf(paste("Wall time of `make check` (packages installed), by stage: R CMD build",
                "(the package's only compile, and the vignettes; the native tests build",
                "and run beside it), R CMD check's install (objects from the build's",
                "compile), its other checks, the test files, the rest. Produced by",
                "`Rscript bench/check.R %s` on %s; load average at the end: %s (the",
                "machine is shared)."), paste(sets, collapse = " "), format(Sys.Date()),
          paste(strsplit(load, " ")[[1]][1:3], collapse = ", ")),
  "",
  "| cores | total | build | install | checks | tests | rest | status |",
  "|---|---|---|---|---|---|---|---|",
  rows))
