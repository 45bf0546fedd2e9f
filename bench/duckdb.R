# Per-station fits of angles in Parquet files: inside DuckDB (the files
# given to vm_fit()) against reading the columns into R through DuckDB and
# fitting in memory. The benchmark writes the files itself, with DuckDB,
# without holding the angles in R. Time of each, and the peak resident
# memory of a child R process doing each (VmHWM). Needs duckdb. Run from
# the checkout with the package installed:
#   R_LIBS=lib Rscript bench/duckdb.R [rows] [files]
suppressPackageStartupMessages(library(vanomir))
source("bench/section.R")
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.numeric(args[1]) else 1e8
n_files <- if (length(args) > 1L) as.integer(args[2]) else 10L
stations <- 1000L

dir <- tempfile("angles")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
con <- DBI::dbConnect(duckdb::duckdb())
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

# Wall time and peak resident memory (MB) of `work` in a child R process.
child <- function(work) {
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
baseline <- child("invisible(NULL)")
engine <- child(paste("fit <- vm_fit(glob, col = 'dir', group = 'station');",
                      "stopifnot(nrow(fit) == 1000)"))
into_r <- child(paste(
  "con <- DBI::dbConnect(duckdb::duckdb());",
  "d <- DBI::dbGetQuery(con, sprintf('SELECT station, dir FROM read_parquet(%s)',",
  "DBI::dbQuoteString(con, glob)));",
  "DBI::dbDisconnect(con, shutdown = TRUE);",
  "fit <- vm_fit(d, col = 'dir', group = 'station', units = 'radians', threads = 1);",
  "stopifnot(nrow(fit) == 1000)"))

lines <- c(
  sprintf("## Per-station fits of %.0e angles in %d Parquet files (bench/duckdb.R)",
          rows, n_files),
  "",
  sprintf(paste("Run on %s; R %s, duckdb %s, %d stations, %d cores. Command:",
                "`R_LIBS=lib Rscript bench/duckdb.R`. Writing the files (in DuckDB)",
                "took %.1f s. Each figure is one child R process; its peak memory",
                "is its peak resident set (VmHWM), an empty child's being %.0f MB."),
          format(Sys.Date()), getRversion(), packageVersion("duckdb"), stations,
          parallel::detectCores(), t_write, baseline[["peak_mb"]]),
  "",
  "| | time | peak memory of R |",
  "|---|---:|---:|",
  sprintf("| `vm_fit(files, col, group)`: in DuckDB | %.2f s | %.0f MB |",
          engine[["time"]], engine[["peak_mb"]]),
  sprintf("| read the columns into R, then `vm_fit(data, col, group)` | %.2f s | %.0f MB |",
          into_r[["time"]], into_r[["peak_mb"]]))
writeLines(lines)
write_section("bench/RESULTS.md", "duckdb", lines)
