# Statistics and fits of angles held in Parquet or CSV files, aggregated by
# an in-process DuckDB engine: the files are never read into R.

#' Sufficient statistics and fits of angles in files
#'
#' `vm_stats()` and [vm_fit()] given the path of Parquet or CSV files (a
#' file, a glob such as `"loggers/*.parquet"`, a directory, or several of
#' these) aggregate the column of angles inside an in-process DuckDB
#' database, as they do inside any database ([vm_stats.tbl_lazy()]): one
#' query reads the files, only one row per group comes back to R, and R's
#' memory stays flat however large the files are. `col`, `group`,
#' `weights` and `units` are as for a database table.
#'
#' Strings are read as paths when one of them names an existing file or
#' directory or looks like a path (with a directory part, a glob, or a
#' `.parquet` or `.csv` name); other character vectors are refused as
#' angles that are not numeric. The paths are expanded in R (a directory to its `.parquet` and `.csv`
#' files, recursively; a glob with [Sys.glob()]) and reach the SQL only as
#' string literals quoted by the backend. All files must be of one format;
#' CSV files are read with DuckDB's type detection. This needs the
#' \pkg{duckdb} package (suggested, not required) and \pkg{dbplyr}.
#'
#' @param x,y Paths of files: a character vector.
#' @param format `"auto"` (from the files' extensions), `"parquet"` or
#'   `"csv"`.
#' @param col,weights,group,units,threads,... As for [vm_stats.tbl_lazy()].
#' @return As for [vm_stats.tbl_lazy()]: a [vm_stats()] object, or a fit
#'   (a data frame of fits with `group`).
#' @examplesIf requireNamespace("duckdb", quietly = TRUE) && requireNamespace("dbplyr", quietly = TRUE)
#' f <- tempfile(fileext = ".csv")
#' utils::write.csv(data.frame(station = rep(c("north", "south"), 155),
#'                             dir = wind), f, row.names = FALSE)
#' vm_fit(f, col = "dir")
#' vm_fit(f, col = "dir", group = "station")
#' unlink(f)
#' @rdname vm_stats_files
#' @method vm_stats character
#' @export
vm_stats.character <- function(x, col = NULL, weights = NULL, group = NULL,
                               threads = getOption("vanomir.threads", 1L),
                               units = c("radians", "degrees", "hours"),
                               format = c("auto", "parquet", "csv"), ...) {
  if (!names_files(x)) return(NextMethod())
  files_stats(x, "x", substitute(col), substitute(weights), parent.frame(),
              group, units, format, sys.call())
}

#' @rdname vm_stats_files
#' @method vm_fit character
#' @export
vm_fit.character <- function(y, col = NULL, group = NULL, weights = NULL,
                             units = c("radians", "degrees", "hours"),
                             format = c("auto", "parquet", "csv"), ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("vm_fit")
  if (!names_files(y)) return(NextMethod())
  out <- vm_fit(files_stats(y, "y", substitute(col), substitute(weights),
                            parent.frame(), group, units, format, sys.call()))
  if (inherits(out, "vm_fit")) out$call <- cl
  out
}

# Strings are taken for files when one of them is an existing path or
# looks like one (a directory part, a glob, or a .parquet or .csv name);
# other character data go to the default method and its error.
names_files <- function(x) {
  x <- x[!is.na(x)]
  any(file.exists(x) |
        grepl("[/\\\\*?]|\\.(parquet|csv)$", x, ignore.case = TRUE))
}

# The statistics of the files behind `paths` (the argument `name`), with
# the columns named by the expressions given for `col` and `weights`, read
# in `env` as the other methods read them. The engine is closed on return:
# the statistics hold nothing of it.
files_stats <- function(paths, name, col_expr, weights_expr, env, group,
                        units, format, call) {
  src <- files_source(paths, format, name, call)
  on.exit(DBI::dbDisconnect(src$con, shutdown = TRUE))
  col <- column_name(col_expr, src$types$name, env, "col", call)
  weights <- column_name(weights_expr, src$types$name, env, "weights", call)
  units <- check_units(units, call)
  if (is.null(col)) arg_error("'col' must name the column of angles", call)
  check_columns(col, group, src$types$name, call)
  for (v in c(col, weights)) {
    type <- src$types$type[match(v, src$types$name)]
    if (!grepl(numeric_sql_types, type)) {
      what <- if (identical(v, col)) "col" else "weights"
      arg_error(sprintf("'%s': column '%s' holds %s, not numbers", what, v,
                        type), call)
    }
  }
  db_stats(src$table, col, weights, group, units, call)
}

# DuckDB's numeric column types.
numeric_sql_types <- paste0("^(DOUBLE|FLOAT|REAL|DECIMAL|NUMERIC|TINYINT|",
                            "SMALLINT|INTEGER|BIGINT|HUGEINT|UTINYINT|",
                            "USMALLINT|UINTEGER|UBIGINT)")

# An in-process DuckDB database. Its extensions' directory is left
# temporary (said here, so that duckdb does not print a note about it).
duckdb_driver <- function() {
  if ("shared_home" %in% names(formals(duckdb::duckdb))) {
    duckdb::duckdb(shared_home = FALSE)
  } else {
    duckdb::duckdb()
  }
}

# The files behind `paths`, a DuckDB connection and a lazy table reading
# them, with the columns' names and types.
files_source <- function(paths, format, name, call) {
  for (p in c("duckdb", "DBI", "dplyr", "dbplyr")) {
    if (!requireNamespace(p, quietly = TRUE)) {
      arg_error(sprintf(
        "reading files needs the package '%s': install.packages(\"%s\")", p,
        p), call)
    }
  }
  format <- check_choice(format, "format", c("auto", "parquet", "csv"), call)
  if (!is.character(paths) || !length(paths) || anyNA(paths)) {
    arg_error(sprintf("'%s' must be paths of files: a character vector without NA",
                      name), call)
  }
  files <- unlist(lapply(paths, function(p) {
    if (dir.exists(p)) {
      # A directory gives its files of the format asked for, or of both.
      ext <- if (format == "auto") "(parquet|csv)" else format
      found <- list.files(p, pattern = sprintf("\\.%s$", ext),
                          full.names = TRUE, recursive = TRUE,
                          ignore.case = TRUE)
      if (!length(found)) {
        arg_error(sprintf("'%s': the directory '%s' holds no .parquet or .csv files",
                          name, p), call)
      }
      return(found)
    }
    found <- Sys.glob(p)
    if (!length(found)) {
      arg_error(sprintf("'%s': no file matches '%s'", name, p), call)
    }
    found
  }))
  files <- normalizePath(unique(files), mustWork = TRUE)
  if (format == "auto") {
    ext <- unique(tolower(sub(".*\\.", "", basename(files))))
    if (length(ext) != 1L || !ext %in% c("parquet", "csv")) {
      arg_error(sprintf(
        "'%s': the files must all be .parquet or all .csv (or give 'format')",
        name), call)
    }
    format <- ext
  }
  con <- DBI::dbConnect(duckdb_driver())
  ok <- FALSE
  on.exit(if (!ok) DBI::dbDisconnect(con, shutdown = TRUE))
  reader <- if (format == "parquet") "read_parquet" else "read_csv_auto"
  from <- sprintf("%s([%s])", reader,
                  paste(DBI::dbQuoteString(con, files), collapse = ", "))
  types <- tryCatch(
    DBI::dbGetQuery(con, paste("DESCRIBE SELECT * FROM", from)),
    error = function(e) {
      arg_error(sprintf("'%s': the files cannot be read as %s: %s", name,
                        format, conditionMessage(e)), call)
    })
  table <- dplyr::tbl(con, dplyr::sql(paste("SELECT * FROM", from)))
  ok <- TRUE
  list(con = con,
       types = data.frame(name = types$column_name, type = types$column_type,
                          stringsAsFactors = FALSE),
       table = table)
}
