# Per-station fits of angles in Parquet files: inside DuckDB (the files
# given to vm_fit()) against reading the columns into R through DuckDB and
# fitting in memory. The benchmark writes the files itself, with DuckDB,
# without holding the angles in R. Time of each, and the peak resident
# memory of a child R process doing each (VmHWM). Needs duckdb. Run from
# the checkout with the package installed:
#   R_LIBS=lib Rscript bench/duckdb.R [files] [rows ...]
suppressPackageStartupMessages(library(vanomir))
source("bench/section.R")
args <- commandArgs(trailingOnly = TRUE)
n_files <- if (length(args)) as.integer(args[1]) else 10L
sizes <- if (length(args) > 1L) as.numeric(args[-1]) else c(1e7, 1e8)
stations <- 1000L

# Wall time and peak resident memory (MB) of `work` in a child R process.
child <- function(work, glob) {
  code <- sprintf(paste0(
    "suppressPackageStartupMessages(library(vanomir)); glob <- '%s'; ",
    "invisible(gc()); t0 <- Sys.time(); %s; ",
    "t <- as.numeric(Sys.time() - t0, units = 'secs'); ",
    "st <- readLines('/proc/self/status'); ",
    "cat(t, sub('[^0-9]*([0-9]+).*', '\\\\1', st[grepl('^VmHWM', st)]), '\\n')"),
    glob, work)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                 stdout = TRUE)
  v <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
  c(time = v[1], peak_mb = v[2] / 1024)
}

rows_md <- character()
for (rows in sizes) {
  dir <- tempfile("angles")
  dir.create(dir)
  con <- DBI::dbConnect(vanomir:::duckdb_driver())
  per <- rows / n_files
  t_write <- system.time(for (i in seq_len(n_files)) {
    f <- file.path(dir, sprintf("part-%02d.parquet", i))
    # Angles spread about a direction that turns with the station.
    DBI::dbExecute(con, sprintf(paste(
      "COPY (SELECT (i %% %d) AS station,",
      "((i %% %d) / 160.0 + (random() - 0.5) * 2) AS dir",
      "FROM range(%.0f, %.0f) t(i)) TO %s (FORMAT PARQUET)"),
      stations, stations, (i - 1) * per, i * per, DBI::dbQuoteString(con, f)))
  })[["elapsed"]]
  DBI::dbDisconnect(con, shutdown = TRUE)
  glob <- file.path(dir, "*.parquet")

  baseline <- child("invisible(NULL)", glob)
  engine <- child(paste("fit <- vm_fit(glob, col = 'dir', group = 'station');",
                        "stopifnot(nrow(fit) == 1000)"), glob)
  into_r <- child(paste(
    "con <- DBI::dbConnect(vanomir:::duckdb_driver());",
    "d <- DBI::dbGetQuery(con, sprintf('SELECT station, dir FROM read_parquet(%s)',",
    "DBI::dbQuoteString(con, glob)));",
    "DBI::dbDisconnect(con, shutdown = TRUE);",
    "fit <- vm_fit(d, col = 'dir', group = 'station', units = 'radians', threads = 1);",
    "stopifnot(nrow(fit) == 1000)"), glob)
  rows_md <- c(rows_md,
    sprintf("| %.0e | in DuckDB: `vm_fit(files, col, group)` | %.2f s | %.0f MB |",
            rows, engine[["time"]], engine[["peak_mb"]]),
    sprintf("| %.0e | the columns read into R, then `vm_fit(data, col, group)` | %.2f s | %.0f MB |",
            rows, into_r[["time"]], into_r[["peak_mb"]]))
  unlink(dir, recursive = TRUE)
}

lines <- c(
  sprintf("## Per-station fits of angles in %d Parquet files (bench/duckdb.R)",
          n_files),
  "",
  sprintf(paste("Run on %s; R %s, duckdb %s, dbplyr %s, %d stations, %d cores. Command:",
                "`R_LIBS=lib Rscript bench/duckdb.R`. The files are written by DuckDB.",
                "Each figure is one child R process; its peak memory is its peak",
                "resident set (VmHWM), which for the engine includes DuckDB's own",
                "buffers (it runs in the R process); an empty child's is %.0f MB."),
          format(Sys.Date()), getRversion(), packageVersion("duckdb"),
          packageVersion("dbplyr"), stations, parallel::detectCores(),
          baseline[["peak_mb"]]),
  "",
  "| angles | | time | peak memory |",
  "|---:|---|---:|---:|",
  rows_md)
writeLines(lines)
write_section("bench/RESULTS.md", "duckdb", lines)
