# In-engine fit on SQLite against collecting the column into R and fitting
# there, ungrouped and by 100 stations, with the memory R allocates in each
# (summed from Rprofmem). "engine SQL" is the fit's own aggregation query
# run alone through DBI: what the engine takes, which the in-engine fit
# should be close to. The in-engine path fetches one row per group, so its
# memory does not grow with the table. Run from the checkout with the
# package installed:
#   R_LIBS=lib Rscript bench/db.R [bench/RESULTS.md] [rows ...]
suppressPackageStartupMessages(library(vanomir))
source("bench/section.R")
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args)) args[1] else "bench/RESULTS.md"
rows <- if (length(args) > 1L) as.numeric(args[-1]) else c(1e5, 1e6, 1e7)

# Least wall time of each function over `reps` rounds, the functions taking
# turns within a round so that they share the machine's state.
time_min <- function(fs, reps) {
  t <- matrix(NA_real_, reps, length(fs))
  for (r in seq_len(reps)) {
    for (j in seq_along(fs)) {
      gc(FALSE)
      t0 <- Sys.time()
      fs[[j]]()
      t[r, j] <- as.numeric(Sys.time() - t0, units = "secs")
    }
  }
  apply(t, 2L, min)
}

# Bytes R allocates while f() runs (large vectors and small-vector pages).
mem_alloc <- function(f) {
  path <- tempfile()
  on.exit(unlink(path))
  utils::Rprofmem(path, threshold = 0)
  f()
  utils::Rprofmem(NULL)
  lines <- readLines(path)
  big <- as.numeric(sub("^([0-9]+) *:.*", "\\1",
                        grep("^[0-9]+ *:", lines, value = TRUE)))
  pages <- length(grep("^new page", lines))
  sum(big) + pages * 2000
}

fmt_bytes <- function(b) {
  if (b >= 2^20) sprintf("%.1f MB", b / 2^20) else sprintf("%.0f kB", b / 2^10)
}

con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
RSQLite::initExtension(con, "math")
res <- list()
for (n in rows) {
  set.seed(2)
  DBI::dbWriteTable(con, "r", data.frame(dir = rvm(n, 1, 3),
                                         station = sample(100L, n, TRUE)),
                    overwrite = TRUE)
  tab <- dplyr::tbl(con, "r")
  grouped <- dplyr::group_by(tab, station)
  sql <- as.character(vanomir:::db_stats_query(tab, "dir"))
  gsql <- as.character(vanomir:::db_stats_query(grouped, "dir"))
  fits <- list(
    "in engine" = function() coef(vm_fit(tab, col = dir)),
    "engine SQL" = function() DBI::dbGetQuery(con, sql),
    "collected" = function() coef(vm_fit(dplyr::pull(tab, dir))),
    "grouped in engine" = function() vm_fit(grouped, col = dir)$kappa,
    "grouped engine SQL" = function() DBI::dbGetQuery(con, gsql),
    "grouped collected" = function() {
      vm_fit(dplyr::collect(tab), col = "dir", group = "station")$kappa
    })
  # Once first, so that loading dbplyr's translations is not counted.
  for (f in fits) invisible(f())
  reps <- if (n >= 1e7) 3L else 5L
  res[[length(res) + 1L]] <- data.frame(
    n = n, what = names(fits), time = time_min(fits, reps),
    mem = vapply(fits, mem_alloc, 0))
}
DBI::dbDisconnect(con)
res <- do.call(rbind, res)
print(res)
ratio <- function(n, a, b) {
  res$time[res$n == n & res$what == b] / res$time[res$n == n & res$what == a]
}
cmd <- paste0("R_LIBS=lib Rscript bench/db.R",
              if (length(args) > 1L) paste0(" ", paste(args, collapse = " ")))
lines <- c(
  "## In-engine fit on SQLite against collecting into R (bench/db.R)",
  "",
  sprintf("Run on %s with `%s`; RSQLite %s (SQLite %s), one thread in R;",
          format(Sys.Date()), cmd, packageVersion("RSQLite"),
          RSQLite::rsqliteVersion()[[2]]),
  "least time of 5 rounds (3 at 1e7 rows), the fits taking turns in each.",
  "",
  "| rows | fit | time | R memory allocated |",
  "|---:|---|---:|---:|",
  sprintf("| %s | %s | %.1f ms | %s |",
          format(res$n, big.mark = ",", scientific = FALSE), res$what,
          1e3 * res$time, vapply(res$mem, fmt_bytes, "")),
  "",
  "Collected time / in-engine time:",
  "",
  "| rows | ungrouped | 100 groups |",
  "|---:|---:|---:|",
  vapply(rows, function(n) {
    sprintf("| %s | %.2f | %.2f |", format(n, big.mark = ",",
                                           scientific = FALSE),
            ratio(n, "in engine", "collected"),
            ratio(n, "grouped in engine", "grouped collected"))
  }, ""),
  "",
  paste("The in-engine fit runs one aggregation query (COUNT(*), COUNT,",
        "SUM(COS), SUM(SIN) per group; with weights also the total weight",
        "and the weights' check), built with the backend's quoting once per",
        "shape, after a type probe that returns no rows: its time is the",
        "engine's, a few milliseconds over \"engine SQL\". R receives one row",
        "per group whatever the table's size. SQLite runs the sums on one",
        "core, and groups by sorting the rows (there is no index on",
        "`station`), which is why the grouped fit in the engine can take",
        "longer than fetching the rows and grouping them in R. (Before the",
        "query was built with the backend's quoting, dbplyr built and",
        "rendered it on every call: 311.0 ms in the engine against 149.9 ms",
        "collected at 1e6 rows, ungrouped, in the 2026-12-25 run.)"))
writeLines(lines)
write_section(out_md, "db", lines)
