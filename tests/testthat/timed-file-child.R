# Child process of timed-files.R: runs one test file and saves its counts.
#   Rscript --vanilla timed-file-child.R INPUT.rds OUTPUT.rds
# INPUT holds the library paths, the test directory, the file's name, the
# package, the reporter and the file that a LocationReporter keeps the
# running test in. A file that runs out of time or crashes leaves OUTPUT
# missing, which the parent reports.
files <- commandArgs(trailingOnly = TRUE)
input <- readRDS(files[1])
.libPaths(input$libpaths)
library(testthat)
options(cli.hyperlink = FALSE)
shown <- switch(input$reporter, check = CheckReporter$new(),
                summary = SummaryReporter$new(), stop("unknown reporter"))
res <- test_dir(input$dir, filter = paste0("^", gsub("([.|()^${}+*?\\[\\]\\\\])", "\\\\\\1",
                                                     input$name), "$"),
                package = input$package, load_package = "installed",
                reporter = MultiReporter$new(list(shown, LocationReporter$new(file = input$progress))),
                stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(res)
# The counts of the check reporter's closing line, from the shown reporter,
# which also sees the warnings raised outside any test: failures and errors,
# warnings, skips, passes.
check <- if (input$reporter == "check") {
  c(fail = shown$problems$size(), warn = shown$warnings$size(),
    skip = shown$skips$size(), pass = shown$n_ok)
} else {
  c(fail = shown$failures$size(), warn = shown$warnings$size(),
    skip = shown$skips$size(), pass = sum(df$passed))
}
saveRDS(list(expectations = sum(df$nb), failed = sum(df$failed),
             errors = sum(df$error), warnings = sum(df$warning),
             skipped = sum(df$skipped), passed = sum(df$passed),
             check = vapply(check, as.integer, 0L)), files[2])
