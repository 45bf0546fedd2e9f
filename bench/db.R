# In-engine fit on SQLite of 1e6 rows against collecting the column into R
# and fitting there, with the memory R allocates in each (bench::mark's
# mem_alloc). The in-engine path fetches one row, so its memory does not grow
# with the table. Run from the checkout with the package installed:
#   R_LIBS=lib Rscript bench/db.R [bench/RESULTS.md]
suppressPackageStartupMessages({
  library(vanomir)
  library(bench)
})
source("bench/section.R")
out_md <- commandArgs(trailingOnly = TRUE)[1]
if (is.na(out_md)) out_md <- "bench/RESULTS.md"

con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
RSQLite::initExtension(con, "math")
rows <- c(1e5, 1e6)
res <- list()
for (n in rows) {
  set.seed(2)
  DBI::dbWriteTable(con, "r", data.frame(dir = rvm(n, 1, 3),
                                         station = sample(100L, n, TRUE)),
                    overwrite = TRUE)
  tab <- dplyr::tbl(con, "r")
  # Once first, so that loading dbplyr's translations is not counted.
  invisible(vm_fit(dplyr::group_by(tab, station), col = dir))
  m <- bench::mark(
    in_engine = coef(vm_fit(tab, col = dir)),
    collected = coef(vm_fit(dplyr::pull(tab, dir))),
    grouped_in_engine = vm_fit(dplyr::group_by(tab, station), col = dir)$kappa,
    grouped_collected = vm_fit(dplyr::collect(tab), col = "dir",
                               group = "station")$kappa,
    iterations = 3, check = FALSE, filter_gc = FALSE)
  res[[length(res) + 1L]] <- data.frame(
    n = n, what = as.character(m$expression),
    time = vapply(m$time, function(t) min(as.numeric(t)), 0),
    mem = as.numeric(m$mem_alloc))
}
DBI::dbDisconnect(con)
res <- do.call(rbind, res)
fmt_t <- function(s) sprintf("%.1f ms", 1e3 * s)
lines <- c(
  "## In-engine fit on SQLite against collecting into R (bench/db.R)",
  "",
  sprintf("Run on %s; RSQLite %s (SQLite %s), one thread in R.",
          format(Sys.Date()), packageVersion("RSQLite"),
          RSQLite::rsqliteVersion()[[2]]),
  "",
  "| rows | fit | time | R memory allocated |",
  "|---:|---|---:|---:|",
  sprintf("| %s | %s | %s | %s |", format(res$n, big.mark = ",",
                                          scientific = FALSE),
          gsub("_", " ", res$what), fmt_t(res$time),
          format(bench::as_bench_bytes(res$mem))),
  "",
  paste("In the engine, R receives one row (or one per station, 100 here)",
        "whatever the table's size: its memory stays flat while the",
        "collected path grows with the rows. SQLite itself runs the sums on",
        "one core, and each in-engine call has a fixed cost (dbplyr building",
        "and rendering the queries, and the column-type probe) that the",
        "100,000-row times are mostly made of."))
writeLines(lines)
write_section(out_md, "db", lines)
