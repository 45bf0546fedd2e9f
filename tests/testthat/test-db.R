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
  # Hours too, 24 to the turn.
  expect_equal(coef(vm_fit(tab, col = hrs, units = "hours")),
               coef(vm_fit(d$hrs, units = "hours")), tolerance = 1e-10)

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
  # A table given as SQL is read as a subquery.
  from_sql <- dplyr::tbl(con, dbplyr::sql(paste(
    "SELECT * FROM vanomir_readings WHERE year = 2022")))
  expect_equal(coef(vm_fit(from_sql, col = dir)),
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
  expect_identical(nrow(DBI::dbGetQuery(con, q)), 62L)
  # Each sum once: unweighted, no CASE and no extremes; weighted, the
  # total weight and the weights' check.
  count <- function(pattern, sql) {
    lengths(regmatches(sql, gregexpr(pattern, sql)))
  }
  expect_identical(count("COS\\(|SIN\\(", sql), 2L)
  expect_identical(count("CASE|MIN\\(|MAX\\(", sql), 0L)
  wsql <- as.character(vanomir:::db_stats_query(grouped, "dir", "w"))
  expect_identical(count("COS\\(|SIN\\(", wsql), 2L)
  expect_identical(count("CASE", wsql), 2L)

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

  # Fewer than two distinct angles of positive weight: several equal
  # angles, or one angle of positive weight among zero weights, is not
  # fitted (their extremes come with the dispersion's query), however many
  # rows; a pair 1e-6 apart is.
  few <- data.frame(
    g = rep(c("same", "one_w", "pair"), c(5, 4, 6)),
    dir = c(rep(1.25, 5), 0.5, 1, 1.5, 2, rep(c(0.3, 0.3 + 1e-6), 3)),
    w = c(1, 2, 3, 1, 1, 0, 2, 0, 0, 1, 1, 1, 1, 1, 1))
  DBI::dbWriteTable(con, "vanomir_few", few, temporary = TRUE,
                    overwrite = TRUE)
  ftab <- dplyr::tbl(con, "vanomir_few")
  cases <- list(list(w = NULL, na = "same", warn = "1 of 3 groups"),
                list(w = "w", na = c("one_w", "same"), warn = "2 of 3 groups"))
  for (case in cases) {
    expect_warning(eng <- vm_fit(ftab, col = "dir", group = "g",
                                 weights = case$w), case$warn)
    expect_warning(mem <- vm_fit(few, col = "dir", group = "g",
                                 weights = case$w, units = "radians"),
                   case$warn)
    expect_identical(eng$g[is.na(eng$kappa)], case$na)
    expect_identical(eng$n, mem$n)
    expect_equal(eng$kappa, mem$kappa, tolerance = 1e-6)
    for (g in case$na) {
      expect_error(vm_fit(dplyr::filter(ftab, g == !!g), col = "dir",
                          weights = case$w), "only one distinct angle",
                   label = g)
    }
  }

  # The SQL of one shape is kept for the next call of that shape only: here
  # names whose parts, joined naively, would read the same (a weights
  # column called "\r" against a grouping column of that name).
  cr <- data.frame(a = wind, b = rep(1:2, length.out = 310),
                   c = rep(c(1, 3), length.out = 310), d = 1)
  names(cr) <- c("a", "\r", "b", "d")
  DBI::dbWriteTable(con, "vanomir_cr", cr, temporary = TRUE,
                    overwrite = TRUE)
  crtab <- dplyr::tbl(con, "vanomir_cr")
  for (i in 1:2) {
    by_cr <- vm_fit(crtab, col = "a", group = c("\r", "b"))
    expect_equal(by_cr$kappa, vm_fit(cr, col = "a", group = c("\r", "b"))$kappa,
                 tolerance = 1e-12)
    w_cr <- vm_fit(crtab, col = "a", weights = "\r", group = "b")
    expect_equal(w_cr$kappa, vm_fit(cr, col = "a", weights = "\r",
                                    group = "b")$kappa, tolerance = 1e-12)
    expect_identical(w_cr$n, c(155, 310))
  }

  # The dispersion query quotes the names too: hostile names for the
  # angles, the groups and the weights, in groups concentrated enough to
  # need it. One group has 1 - Rbar = 5e-12, between the engine's threshold
  # for that query and the point where the sums' rounding (relative 1e-5
  # there) would pass unseen; its kappa = 1 / (2 (1 - Rbar)) to relative
  # O(1 / kappa), with 1 - Rbar summed here at the mean direction.
  set.seed(13)
  sizes <- c(p = 1500, q = 2000, r = 400)
  conc <- data.frame(
    a = c(1 + rnorm(1500, sd = 1e-7), -2 + rnorm(2000, sd = sqrt(1e-11)),
          rvm(400, 0.5, 3)),
    b = rep(names(sizes), sizes),
    c = sample(1:3, sum(sizes), replace = TRUE),
    d = 3)
  # The last column has the name that query gives the directions it joins.
  names(conc) <- c("a\"n g'le; --", "gr\"p' ;x", "w`t\" ;'",
                   ".vanomir_ref")
  an <- names(conc)[1]
  gn <- names(conc)[2]
  wn <- names(conc)[3]
  DBI::dbWriteTable(con, "vanomir_conc", conc, temporary = TRUE,
                    overwrite = TRUE)
  ctab <- dplyr::tbl(con, "vanomir_conc")
  q <- conc[[gn]] == "q"
  for (w in list(NULL, wn)) {
    eng <- vm_fit(ctab, col = an, group = gn, weights = w)
    mem <- vm_fit(conc, col = an, group = gn, weights = w)
    expect_identical(eng[[gn]], names(sizes))
    for (v in c("n", "mu", "kappa", "logLik")) {
      expect_equal(eng[[v]], mem[[v]], tolerance = 1e-9, label = v)
    }
    t <- conc[[an]][q]
    wt <- if (is.null(w)) rep(1, sum(q)) else conc[[w]][q]
    m <- atan2(sum(wt * sin(t)), sum(wt * cos(t)))
    om <- sum(wt * 2 * sin((t - m) / 2)^2) / sum(wt)
    expect_equal(om, 5e-12, tolerance = 0.1)
    expect_equal(eng$kappa[2], 1 / (2 * om), tolerance = 1e-9)
  }
  for (g in c("p", "q")) {
    one <- dplyr::filter(ctab, .data[[gn]] == g)
    sel <- conc[[gn]] == g
    expect_equal(coef(vm_fit(one, col = an)),
                 coef(vm_fit(conc[[an]][sel])), tolerance = 1e-9,
                 label = g)
    expect_equal(coef(vm_fit(one, col = an, weights = wn)),
                 coef(vm_fit(conc[[an]][sel], weights = conc[[wn]][sel])),
                 tolerance = 1e-9, label = g)
  }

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

# A fit reads one state of a table however another session commits between
# its queries, closes what it opened (on error too), and leaves a
# transaction of the caller's open. `writer` is a second connection to the
# database of `con`.
one_state_checks <- function(con, writer) {
  name <- "vanomir_one_state"
  set.seed(21)
  d <- data.frame(g = rep(c("a", "b"), c(2000, 500)),
                  dir = c(2 + rnorm(2000, sd = 1e-6), rvm(500, 0, 2)))
  DBI::dbWriteTable(writer, name, d, overwrite = TRUE)
  on.exit(DBI::dbRemoveTable(writer, name), add = TRUE)
  tab <- dplyr::tbl(con, name)
  # SQL on the table, its name and values quoted by DBI.
  sql <- function(conn, q, ...) {
    DBI::sqlInterpolate(conn, q, tab = DBI::dbQuoteIdentifier(conn, name),
                        ...)
  }
  mean_a <- function() {
    DBI::dbGetQuery(con, sql(con, "SELECT AVG(dir) AS m FROM ?tab WHERE g = ?g",
                             g = "a"))$m
  }
  turn_a <- function(by) {
    DBI::dbExecute(writer, sql(writer, paste("UPDATE ?tab SET dir = dir + ?by",
                                             "WHERE g = ?g"), by = by, g = "a"))
  }
  # Between the aggregation and the dispersion query (which only group a,
  # 1 - Rbar = 5e-13, needs) the other session turns group a by half a
  # radian and commits: the same counts and spread, another mean direction.
  turned <- 0L
  turn_traced <- function() {
    turn_a(0.5)
    turned <<- turned + 1L
  }
  untrace_dispersion <- function() {
    suppressMessages(untrace("db_dispersion", where = asNamespace("vanomir")))
  }
  suppressMessages(trace("db_dispersion", as.call(list(turn_traced)),
                         print = FALSE, where = asNamespace("vanomir")))
  traced <- TRUE
  on.exit(if (traced) untrace_dispersion(), add = TRUE)

  before <- DBI::dbReadTable(writer, name)
  eng <- vm_fit(dplyr::group_by(tab, g), col = dir)
  mem <- vm_fit(before, col = "dir", group = "g")
  expect_identical(turned, 1L)
  expect_gt(mem$kappa[1], 1e11)
  for (v in c("n", "mu", "kappa", "logLik")) {
    expect_equal(eng[[v]], mem[[v]], tolerance = 1e-9, label = v)
  }
  before <- DBI::dbReadTable(writer, name)
  eng <- vm_fit(dplyr::filter(tab, g == "a"), col = dir)
  expect_identical(turned, 2L)
  expect_equal(coef(eng), coef(vm_fit(before$dir[before$g == "a"])),
               tolerance = 1e-9)
  # The fits' connection now sees the last commit: no snapshot left open.
  expect_equal(mean_a(), 3, tolerance = 1e-6)
  untrace_dispersion()
  traced <- FALSE

  # An error of the fit's own, and one of the engine's, close the
  # transaction too.
  neg <- dplyr::mutate(tab, w = ifelse(g == "a", -1, 1))
  expect_error(vm_fit(neg, col = dir, weights = w), "must be non-negative")
  turn_a(0.5)
  expect_equal(mean_a(), 3.5, tolerance = 1e-6)
  if (inherits(con, "PqConnection")) {
    bad <- dplyr::mutate(tab, dir = log(dir - 100))
    expect_error(vm_fit(bad, col = dir), "logarithm")
    turn_a(-0.5)
    expect_equal(mean_a(), 3, tolerance = 1e-6)
  }

  # Inside the caller's transaction (begun through DBI or by plain SQL) the
  # fit sees its uncommitted rows and leaves it open: the rollback still
  # undoes them.
  n0 <- vm_stats(tab, col = dir)$n
  begin <- list(dbi = function() DBI::dbBegin(con),
                sql = function() DBI::dbExecute(con, "BEGIN"))
  rollback <- list(dbi = function() DBI::dbRollback(con),
                   sql = function() DBI::dbExecute(con, "ROLLBACK"))
  for (how in names(begin)) {
    begin[[how]]()
    DBI::dbExecute(con, sql(con, "INSERT INTO ?tab (g, dir) VALUES (?g, ?dir)",
                            g = "b", dir = 1))
    expect_identical(vm_stats(tab, col = dir)$n, n0 + 1, label = how)
    expect_s3_class(vm_fit(tab, col = dir), "vm_fit")
    rollback[[how]]()
    expect_identical(vm_stats(tab, col = dir)$n, n0, label = how)
  }
}

test_that("SQLite: a fit reads one state of the table", {
  path <- tempfile(fileext = ".sqlite")
  con <- sqlite_connect(path)
  on.exit(unlink(paste0(path, c("", "-wal", "-shm"))), add = TRUE)
  on.exit(DBI::dbDisconnect(con), add = TRUE, after = FALSE)
  # In WAL mode a writer commits while a reader holds its snapshot (with a
  # rollback journal it would wait for the reader instead).
  DBI::dbGetQuery(con, "PRAGMA journal_mode = WAL")
  writer <- DBI::dbConnect(RSQLite::SQLite(), path)
  on.exit(DBI::dbDisconnect(writer), add = TRUE, after = FALSE)
  one_state_checks(con, writer)
})

test_that("PostgreSQL: a fit reads one state of the table", {
  con <- pg_connect()
  on.exit(DBI::dbDisconnect(con), add = TRUE)
  writer <- pg_connect()
  on.exit(DBI::dbDisconnect(writer), add = TRUE)
  one_state_checks(con, writer)
})

test_that("other DBI backends: one transaction, ended on error too", {
  skip_if_not_installed("DBI")
  # A connection that records the transaction calls made on it.
  env <- new.env(parent = asNamespace("DBI"))
  cls <- "vanomir_recording_con"
  methods::setClass(cls, contains = "DBIConnection", where = env,
                    slots = c(log = "environment", can_begin = "logical"))
  generics <- list(begin = DBI::dbBegin, commit = DBI::dbCommit,
                   rollback = DBI::dbRollback)
  for (what in names(generics)) {
    methods::setMethod(generics[[what]], cls, where = env, local({
      what <- what
      function(conn, ...) {
        if (!conn@can_begin) stop("this backend has no transactions")
        conn@log$calls <- c(conn@log$calls, what)
        invisible(TRUE)
      }
    }))
  }
  on.exit(for (g in generics) methods::removeMethod(g, cls, where = env))
  interrupt <- structure(class = c("interrupt", "condition"),
                         list(message = "", call = NULL))
  cases <- list(
    list(can_begin = TRUE, f = function() 42, out = 42,
         calls = c("begin", "query", "commit")),
    list(can_begin = TRUE, f = function() stop("the query failed"),
         out = "the query failed", calls = c("begin", "query", "rollback")),
    list(can_begin = TRUE, f = function() stop(interrupt),
         out = "interrupted", calls = c("begin", "query", "rollback")),
    # A backend without transactions runs the queries as they come.
    list(can_begin = FALSE, f = function() 42, out = 42, calls = "query"))
  for (case in cases) {
    con <- methods::new(cls, log = new.env(), can_begin = case$can_begin)
    query <- function() {
      con@log$calls <- c(con@log$calls, "query")
      case$f()
    }
    out <- tryCatch(vanomir:::db_read_once(con, query),
                    error = function(e) conditionMessage(e),
                    interrupt = function(e) "interrupted")
    expect_identical(out, case$out)
    expect_identical(con@log$calls, case$calls)
  }
})
