# In-engine statistics and fits on real engines: SQLite (embedded) and a
# PostgreSQL server. Each engine gets the same checks.

engine_checks <- function(con) {
  d <- db_fixture()
  DBI::dbWriteTable(con, "vanomir_readings", d, temporary = TRUE,
                    overwrite = TRUE)
  tab <- dplyr::tbl(con, "vanomir_readings")
  grouped <- dplyr::group_by(tab, station, year)

  # Grouped: the same fits as in memory, the grouping columns by name.
  expect_warning(mem <- vm_fit(d, col = "dir", group = c("station", "year")),
                 "1 of 62 groups")
  expect_warning(eng <- vm_fit(grouped, col = dir), "1 of 62 groups")
  expect_identical(names(eng), names(mem))
  expect_identical(eng$station, mem$station)
  expect_identical(as.integer(eng$year), mem$year)
  expect_identical(eng$n, mem$n)
  for (v in c("mu", "kappa", "se_mu", "se_kappa", "logLik")) {
    expect_equal(eng[[v]], mem[[v]], tolerance = 1e-9, label = v)
  }
  # The concentrated group (R-bar rounds to 1 in the sums) is fitted from
  # its dispersion: kappa = 1 / (2 (1 - Rbar)), 1 - Rbar = var / 2.
  t <- d$dir[d$station == "x' OR 1=1 --"]
  k_ref <- 1 / mean((t - mean(t))^2)
  expect_equal(eng$kappa[eng$station == "x' OR 1=1 --"], k_ref,
               tolerance = 1e-6)

  # A column in degrees, converted in the engine when told so.
  expect_warning(dm <- vm_fit(d, col = "deg", units = "degrees",
                              group = c("station", "year")), "groups")
  expect_warning(de <- vm_fit(grouped, col = deg, units = "degrees"),
                 "groups")
  expect_equal(de$mu, dm$mu, tolerance = 1e-9)
  expect_equal(de$se_mu, dm$se_mu, tolerance = 1e-9)
  # (The concentrated group's spread, 1e-9, is near the rounding of the
  # conversion, which R and the engine do with different constants.)
  expect_equal(de$kappa, dm$kappa, tolerance = 1e-6)
  expect_equal(de$logLik, dm$logLik, tolerance = 1e-9)
  expect_equal(coef(vm_fit(tab, col = deg, units = "degrees")),
               coef(vm_fit(d$deg, units = "degrees")), tolerance = 1e-10)

  # Weighted, per group: the same as in memory.
  expect_warning(wm <- vm_fit(d, col = "dir", weights = "w",
                              group = c("station", "year")), "groups")
  expect_warning(we <- vm_fit(grouped, col = dir, weights = w), "groups")
  expect_identical(we$n, wm$n)
  expect_equal(we$kappa, wm$kappa, tolerance = 1e-9)
  expect_equal(we$logLik, wm$logLik, tolerance = 1e-9)

  # Ungrouped, and after a filter in the engine; NULLs dropped and counted.
  s <- vm_stats(tab, col = "dir")
  expect_identical(s$n_missing, 500)
  expect_identical(s$n, as.double(sum(!is.na(d$dir))))
  fit <- vm_fit(tab, col = dir)
  expect_s3_class(fit, "vm_fit")
  expect_equal(coef(fit), coef(vm_fit(d$dir)), tolerance = 1e-10)
  expect_equal(logLik(fit), logLik(vm_fit(d$dir)), tolerance = 1e-10)
  sub <- dplyr::filter(tab, year == 2022L)
  expect_equal(coef(vm_fit(sub, col = dir)),
               coef(vm_fit(d$dir[d$year == 2022L])), tolerance = 1e-10)
  # group = adds to the table's own grouping.
  expect_warning(by_g <- vm_fit(dplyr::group_by(tab, station), col = "dir",
                                group = "year"), "1 of 62")
  expect_identical(by_g$n, mem$n)

  # One aggregation query, one row per group back in R.
  q <- vanomir:::db_stats_query(grouped, "dir")
  sql <- as.character(dbplyr::sql_render(q))
  expect_identical(lengths(regmatches(sql, gregexpr("SELECT", sql))), 1L)
  expect_match(sql, "SUM\\(COS\\(")
  expect_match(sql, "GROUP BY")
  expect_identical(nrow(dplyr::collect(q)), 62L)

  # Many concentrated groups, a NULL group key among them: their
  # dispersions come from one second query, which only they need.
  set.seed(8)
  key <- c(rep(1:450, each = 4), NA, NA)
  tight <- data.frame(k = key, dir = ifelse(is.na(key), 0, key %% 5) +
                        rnorm(1802, sd = 1e-7))
  DBI::dbWriteTable(con, "vanomir_tight", tight, temporary = TRUE,
                    overwrite = TRUE)
  ttab <- dplyr::group_by(dplyr::tbl(con, "vanomir_tight"), k)
  k_ref <- vapply(split(tight$dir, addNA(factor(key))), function(t) {
    1 / mean((t - mean(t))^2)
  }, 0)
  queries <- 0L
  trace_collect <- function() queries <<- queries + 1L
  # trace() and untrace() announce themselves in messages; the test output
  # stays quiet.
  suppressMessages(trace("db_collect", as.call(list(trace_collect)),
                         print = FALSE, where = asNamespace("vanomir")))
  on.exit(suppressMessages(
    untrace("db_collect", where = asNamespace("vanomir"))), add = TRUE)
  tfit <- vm_fit(ttab, col = dir)
  # The type probe, the aggregation and the dispersions.
  expect_identical(queries, 3L)
  expect_identical(tfit$k, c(1:450, NA))
  expect_equal(tfit$kappa, unname(k_ref), tolerance = 1e-6)
  queries <- 0L
  # No concentrated group (a one-angle group needs no sum to be 0): two.
  invisible(suppressWarnings(vm_fit(dplyr::filter(grouped, year == 2022L),
                                    col = dir)))
  expect_identical(queries, 2L)

  # Names from users reach the SQL only quoted: hostile column names and a
  # hostile group value (above) work as data.
  odd <- data.frame(a = c(wind, NA), b = rep(c("p", "q"), length.out = 311))
  names(odd) <- c("dir\"; DROP TABLE vanomir_odd; --", "g`) OR 1=1 --")
  DBI::dbWriteTable(con, "vanomir_odd", odd, temporary = TRUE,
                    overwrite = TRUE)
  otab <- dplyr::tbl(con, "vanomir_odd")
  expect_equal(coef(vm_fit(otab, col = names(odd)[1])), coef(vm_fit(wind)),
               tolerance = 1e-12)
  og <- vm_fit(otab, col = names(odd)[1], group = names(odd)[2])
  expect_equal(og$kappa, vm_fit(odd, col = names(odd)[1],
                                group = names(odd)[2])$kappa,
               tolerance = 1e-12)
  expect_true(DBI::dbExistsTable(con, "vanomir_odd"))

  # Bad input.
  DBI::dbWriteTable(con, "vanomir_bad", data.frame(
    txt = c("a", "b"), nul = c(NA_real_, NA_real_)), temporary = TRUE,
    overwrite = TRUE)
  bad <- dplyr::tbl(con, "vanomir_bad")
  expect_error(vm_fit(tab, col = "nope"), "there is no column 'nope'")
  expect_error(vm_fit(bad, col = txt), "column 'txt' must be numeric")
  expect_error(vm_fit(grouped, col = "year"), "is a grouping column")
  bad_w <- dplyr::mutate(tab, w = ifelse(year == 2022L, -1, w))
  expect_error(vm_fit(bad_w, col = dir, weights = w), "must be non-negative")
  null_w <- dplyr::mutate(tab, w = ifelse(year == 2022L, NA, w))
  expect_error(vm_fit(null_w, col = dir, weights = w), "not NULL")
  expect_error(vm_fit(grouped, col = dir, weights = "year"),
               "column 'year' is a grouping column")
  expect_error(vm_fit(bad, col = nul), "no non-missing angles")
  expect_identical(vm_stats(bad, col = nul)$n_missing, 2)
  empty <- dplyr::filter(tab, year > 3000L)
  expect_identical(vm_stats(empty, col = dir)$n, 0)
  expect_error(vm_fit(empty, col = dir), "no non-missing angles")
  expect_identical(nrow(vm_fit(dplyr::group_by(empty, station), col = dir)),
                   0L)
}

test_that("SQLite: in-engine fits equal the in-memory ones", {
  con <- sqlite_connect()
  on.exit(DBI::dbDisconnect(con))
  engine_checks(con)
})

test_that("PostgreSQL: in-engine fits equal the in-memory ones", {
  con <- pg_connect()
  on.exit(DBI::dbDisconnect(con))
  engine_checks(con)
  # An engine error about a missing COS or SIN is reported as such.
  DBI::dbWriteTable(con, "vanomir_txt", data.frame(txt = "a"),
                    temporary = TRUE, overwrite = TRUE)
  q <- dplyr::summarise(dplyr::tbl(con, "vanomir_txt"),
                        x = sum(cos(txt), na.rm = TRUE))
  expect_error(vanomir:::db_collect(q, NULL),
               "the database has no COS or SIN function")
})

test_that("database errors name the problem", {
  con <- sqlite_connect()
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "r", data.frame(dir = wind, txt = "a"))
  tab <- dplyr::tbl(con, "r")
  expect_snapshot(error = TRUE, {
    vm_stats(tab)
    vm_stats(tab, col = "nope")
    vm_stats(tab, col = txt)
    vm_stats(tab, col = dir, group = "nope")
  })
})
