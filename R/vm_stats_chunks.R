# Statistics over chunks of data: files, a reader function, future workers.

#' Sufficient statistics over chunks, files and workers
#'
#' Data that never fit in memory are read one chunk at a time; the
#' statistics of the chunks are combined exactly (see [vm_stats()]), so
#' [vm_fit()] on the result equals the fit to all the data at once.
#'
#' With `future = TRUE` the chunks are handed to the \pkg{future}
#' framework through [future.apply::future_lapply()], so the user's
#' [future::plan()] decides where they run: `plan(multisession)` on one
#' machine, a cluster of machines (`plan(cluster, workers = ...)`), or a
#' scheduler via \pkg{future.batchtools}. Each worker reads its own chunks
#' (give file paths, not data, so that no data travel) and only the
#' statistics come back.
#'
#' @param chunks A list or vector of chunks, each turned into data by
#'   `read`: for example a character vector of file paths. Or a function
#'   with no arguments that returns the next chunk each time it is called,
#'   and `NULL` when there are none left (not with `future = TRUE`).
#' @param read A function that turns one element of `chunks` into a numeric
#'   vector or a data frame, such as [readRDS()] or
#'   `function(f) utils::read.csv(f)`; by default the elements are the data.
#' @param col,weights,group Passed to [vm_stats()] for each chunk: with data
#'   frame chunks, `col` and `group` name columns (strings).
#' @param threads Threads for each chunk's native pass.
#' @param units Units of the angles in every chunk, as in [vm_stats()].
#' @param moments Keep the second-moment sums too, as in [vm_stats()].
#' @param future If `TRUE`, process the chunks under the current
#'   [future::plan()] (needs \pkg{future.apply}).
#' @return A [vm_stats()] object for all chunks together.
#' @seealso [vm_stats()].
#' @examples
#' dir <- tempfile("chunks")
#' dir.create(dir)
#' files <- file.path(dir, c("a.rds", "b.rds", "c.rds"))
#' parts <- split(wind, rep(1:3, length.out = length(wind)))
#' for (i in 1:3) saveRDS(parts[[i]], files[i])
#' s <- vm_stats_chunks(files, read = readRDS)
#' all.equal(coef(vm_fit(s)), coef(vm_fit(wind)))
#'
#' # A reader that hands out the next chunk until there is none.
#' i <- 0
#' next_chunk <- function() {
#'   i <<- i + 1
#'   if (i <= 3) readRDS(files[i])
#' }
#' vm_stats_chunks(next_chunk)
#'
#' # The same on two local worker processes.
#' if (requireNamespace("future.apply", quietly = TRUE)) {
#'   old <- future::plan(future::multisession, workers = 2)
#'   s2 <- vm_stats_chunks(files, read = readRDS, future = TRUE)
#'   future::plan(old)
#'   print(vm_fit(s2))
#' }
#' unlink(dir, recursive = TRUE)
#' @export
vm_stats_chunks <- function(chunks, read = identity, col = NULL,
                            weights = NULL, group = NULL,
                            threads = getOption("vanomir.threads", 1L),
                            units = c("radians", "degrees", "hours"), future = FALSE,
                            moments = FALSE) {
  call <- sys.call()
  missing_units <- missing(units)
  if (!is.function(read)) arg_error("'read' must be a function", call)
  check_true_false(future, "future", call)
  moments <- check_true_false(moments, "moments", call)
  threads <- check_threads(threads, call)
  # A chunk's angles are named in errors by the expression that gave them.
  reader <- if (identical(read, identity)) "%s" else "read(%s)"
  one <- function(chunk, what) {
    chunk_stats(read(chunk), col, weights, group, threads, units,
                missing_units, sprintf(reader, what), call, moments)
  }
  if (is.function(chunks)) {
    if (future) {
      arg_error("'chunks' must be a list or vector, not a function, with 'future = TRUE'",
                call)
    }
    total <- NULL
    repeat {
      ch <- chunks()
      if (is.null(ch)) break
      s <- one(ch, "chunks()")
      total <- if (is.null(total)) s else combine_stats(total, s)
    }
    if (is.null(total)) arg_error("'chunks' returned no chunk", call)
    return(total)
  }
  if (!is.vector(chunks) || !length(chunks)) {
    arg_error("'chunks' must be a non-empty list or vector, or a function",
              call)
  }
  whats <- sprintf("chunks[[%d]]", seq_along(chunks))
  parts <- if (future) {
    if (!requireNamespace("future.apply", quietly = TRUE)) {
      arg_error("package 'future.apply' is needed for 'future = TRUE'", call)
    }
    future.apply::future_mapply(one, chunks, whats, SIMPLIFY = FALSE,
                                USE.NAMES = FALSE, future.seed = NULL)
  } else {
    Map(one, chunks, whats)
  }
  Reduce(combine_stats, parts)
}

# Errors name the user's call (`call`), not the worker that reads a chunk,
# and a vector chunk by `name`.
chunk_stats <- function(data, col, weights, group, threads, units,
                        missing_units, name, call, moments = FALSE) {
  if (is.data.frame(data)) {
    stats_of_df(data, col, weights, group, threads, units, missing_units,
                call, moments = moments)
  } else {
    stats_of_numeric(data, weights, group, threads, units, missing_units,
                     name, call, moments = moments)
  }
}
