# Child process of the bad-input sweep (test-sweep.R): runs a batch of calls
# and saves, for each, how it ended. Run as
#   Rscript --vanilla sweep-child.R INPUT.rds OUTPUT.rds
# INPUT holds the library paths, the helper files to source, the routine's
# name and the cases (argument replaced, value code). A crash or hang here
# leaves OUTPUT missing, which the parent reports.
files <- commandArgs(trailingOnly = TRUE)
# A call that asks for an absurd amount of memory ends in an R error here,
# instead of swapping or waking the kernel's out-of-memory killer.
if (exists("mem.maxVSize", baseenv())) invisible(mem.maxVSize(4096))
input <- readRDS(files[1])
.libPaths(input$libpaths)
suppressPackageStartupMessages(library(vanomir))
for (h in input$helpers) sys.source(h, envir = globalenv())

# What a call may not change: everything of the session that R code can see,
# except the random number state of a routine that draws random numbers.
session_state <- function(keep_seed) {
  g <- ls(globalenv(), all.names = TRUE)
  list(options = options(), wd = getwd(), search = search(),
       globals = setdiff(g, ".Random.seed"),
       seed = if (keep_seed) get0(".Random.seed", globalenv()) else NULL,
       env = as.list(Sys.getenv()), sinks = sink.number(),
       connections = getAllConnections(), locale = Sys.getlocale(),
       namespaces = sort(loadedNamespaces()),
       warn = getOption("warn"), digits = getOption("digits"))
}

run_case <- function(entry, argument, value) {
  args <- sweep_args(entry, argument, value)
  # A deep copy, to see whether the call wrote into its arguments.
  before_args <- unserialize(serialize(args, NULL))
  keep_seed <- !isTRUE(entry$draws_random)
  before <- session_state(keep_seed)
  err <- NA_character_
  warnings <- character()
  res <- NULL
  out <- utils::capture.output(
    res <- withCallingHandlers(
      tryCatch(entry$call(args), error = function(e) {
        err <<- conditionMessage(e)
        NULL
      }),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      },
      message = function(m) {
        warnings <<- c(warnings, paste("message:", conditionMessage(m)))
        invokeRestart("muffleMessage")
      }))
  after <- session_state(keep_seed)
  failed <- !is.na(err)
  data.frame(
    argument = argument, value = value,
    outcome = if (failed) "error" else "result",
    message = if (failed) err else NA_character_,
    shape = if (failed) NA_character_ else shape_string(res),
    result_ok = failed || isTRUE(entry$result_ok(res, args)),
    output = paste(out, collapse = "\n"),
    warnings = paste(warnings, collapse = "\n"),
    state_ok = identical(before, after),
    args_unchanged = identical(before_args, args),
    stringsAsFactors = FALSE)
}

# For the report of a wrong result: type and length or dimensions.
shape_string <- function(x) {
  paste(typeof(x), if (is.null(dim(x))) length(x) else paste(dim(x), collapse = "x"))
}

entry <- sweep_entries()[[input$routine]]
rows <- lapply(seq_len(nrow(input$cases)), function(i) {
  run_case(entry, input$cases$argument[i], input$cases$value[i])
})
saveRDS(do.call(rbind, rows), files[2])
