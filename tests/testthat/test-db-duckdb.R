# Statistics and fits inside DuckDB: on its tables through dbplyr, and on
# Parquet and CSV files read by the engine, never by R.

# Counts the queries whose results come back to R, and their rows.
count_fetches <- function(expr) {
  env <- new.env()
  env$queries <- 0L
  env$rows <- 0L
  fetched <- function(out) {
    env$queries <- env$queries + 1L
    env$rows <- env$rows + nrow(out)
  }
  suppressMessages(trace("db_collect", exit = bquote(.(fetched)(returnValue())),
                         print = FALSE, where = asNamespace("vanomir")))
  on.exit(suppressMessages(untrace("db_collect",
                                   where = asNamespace("vanomir"))))
  value <- force(expr)
  list(value = value, queries = env$queries, rows = env$rows)
}

test_that("fits inside DuckDB agree with the fits in memory", {
  con <- duckdb_connect()
  on.exit(DBI::dbDisconnect(con, shutdown = TRUE))
  set.seed(21)
  d <- data.frame(dir = c(rvm(3000, 1, 4), NA), w = c(runif(3000), 1),
                  st = rep(c("a", "b", "c"), length.out = 3001))
  names(d)[3] <- "st\"; DROP TABLE obs; --"
  DBI::dbWriteTable(con, "obs", d)
  tab <- dplyr::tbl(con, "obs")
  g <- names(d)[3]
  got <- count_fetches(vm_fit(tab, col = "dir", group = g, weights = "w"))
  mem <- vm_fit(d, col = "dir", group = g, weights = "w", units = "radians")
  expect_equal(got$value$mu, mem$mu, tolerance = 1e-9)
  expect_equal(got$value$kappa, mem$kappa, tolerance = 1e-9)
  # One row per group comes back (the type probe fetches none).
  expect_lte(got$rows, 3L)
  one <- vm_fit(tab, col = "dir")
  expect_equal(coef(one), coef(vm_fit(d$dir)), tolerance = 1e-9)
  expect_equal(vm_stats(tab, col = "dir")$n_missing, 1)
  expect_true(DBI::dbExistsTable(con, "obs"))
})

test_that("vm_stats and vm_fit read Parquet and CSV files in the engine", {
  skip_without_duckdb()
  dir <- tempfile("angles")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  set.seed(22)
  d <- data.frame(station = rep(c("north", "south"), 200),
                  deg = c(rvm(200, 0.5, 3), rvm(200, 2, 8)) * 180 / pi,
                  w = rep(1:4, 100), label = "x")
  parts <- split(d, rep(1:3, length.out = 400))
  con <- DBI::dbConnect(vanomir:::duckdb_driver())
  for (i in seq_along(parts)) {
    DBI::dbWriteTable(con, "part", parts[[i]], overwrite = TRUE)
    f <- file.path(dir, sprintf("part-%d.parquet", i))
    DBI::dbExecute(con, paste("COPY part TO", DBI::dbQuoteString(con, f),
                              "(FORMAT PARQUET)"))
  }
  DBI::dbDisconnect(con, shutdown = TRUE)
  csv <- file.path(dir, "all.csv")
  utils::write.csv(d, csv, row.names = FALSE)
  mem <- vm_fit(d, col = "deg", group = "station", weights = "w",
                units = "degrees")
  for (src in list(dir = file.path(dir, "*.parquet"),
                   files = file.path(dir, sprintf("part-%d.parquet", 1:3)),
                   csv = csv)) {
    fit <- vm_fit(src, col = "deg", group = "station", weights = "w",
                  units = "degrees")
    expect_equal(fit$mu, mem$mu, tolerance = 1e-9)
    expect_equal(fit$kappa, mem$kappa, tolerance = 1e-9)
  }
  st <- vm_stats(file.path(dir, "*.parquet"), col = deg, units = "degrees")
  expect_equal(coef(vm_fit(st)), coef(vm_fit(d$deg, units = "degrees")),
               tolerance = 1e-9)
  # A directory holding both formats needs `format`.
  expect_error(vm_fit(dir, col = "deg"), "all be .parquet or all .csv")
  expect_equal(coef(vm_fit(dir, col = "deg", units = "degrees",
                           format = "parquet")),
               coef(vm_fit(d$deg, units = "degrees")), tolerance = 1e-9)
  expect_error(vm_fit(file.path(dir, "none-*.parquet"), col = "deg"),
               "no file matches")
  expect_error(vm_fit(csv, col = "speed"), "no column 'speed'")
  expect_error(vm_fit(csv, col = "label"), "'col': column 'label' holds VARCHAR")
  expect_error(vm_stats(c(csv, NA), col = "deg"), "'x' must be paths")
  # Other strings are not taken for files.
  expect_error(vm_fit(c("north", "south")), "'y' must be numeric")
})
