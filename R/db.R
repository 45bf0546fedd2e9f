# Statistics and fits computed inside a database engine through dbplyr.

#' Sufficient statistics and fits inside a database
#'
#' For a lazy table from \pkg{dbplyr} (`dplyr::tbl(con, "readings")`, after
#' any `filter()`, `mutate()` or `group_by()`), `vm_stats()` and
#' [vm_fit()] compute the statistics in the engine, in one SQL query per
#' table: the count of rows and of non-null angles, `SUM(COS(col))` and
#' `SUM(SIN(col))` (with weights, the total weight, the weighted sums and a
#' count of bad weights), per group of the table's `group_by()`. Only one
#' row per group comes back to R, where the concentration is solved. The
#' query's text is built once per shape (backend, table, columns, grouping
#' and units) and reused. For groups whose mean resultant length is within
#' 1e-8 of 1 (or, for groups of tens of millions of rows, within the
#' rounding of their sums), a second query sums the dispersion
#' \eqn{\sum 2\sin^2((y - \hat\mu)/2)}{sum 2 sin^2((y - mu) / 2)} about each
#' group's mean direction and finds its extremes, which tell whether it
#' holds two distinct angles, over those groups only (joined to an inline
#' table of their keys and directions; nothing is written to the database),
#' so that very concentrated groups are fitted accurately.
#'
#' All queries of one call read one state of the database, even while other
#' sessions commit changes to the table: on PostgreSQL they run in one
#' `REPEATABLE READ, READ ONLY` transaction, on SQLite in one read
#' transaction (a savepoint), and on other backends in one transaction begun
#' with [DBI::dbBegin()], which reads one state where the backend's default
#' isolation level does. The transaction is closed when the call returns or
#' fails. When the connection is already inside a transaction, the queries
#' run in it (seeing its uncommitted changes) and leave it open, neither
#' committed nor rolled back; they then read one state if its isolation
#' level does (on PostgreSQL `REPEATABLE READ` or `SERIALIZABLE`, on SQLite
#' always). PostgreSQL and SQLite connections are seen to be in a
#' transaction also when it was begun with plain SQL (`BEGIN`); other
#' backends only when their [DBI::dbBegin()] refuses to nest. A connection
#' that cannot begin a transaction runs the queries one by one.
#'
#' Column and table names reach the SQL only as identifiers quoted by the
#' backend ([DBI::dbQuoteIdentifier()]; a lazy query other than a plain
#' table is rendered by \pkg{dbplyr} and read as a subquery), and values
#' (the units' scale, the group keys and mean directions of the second
#' query) only as literals \pkg{dbplyr} escapes. `NULL` angles are dropped, as
#' [stats::na.omit()] does, and counted in `n_missing`.
#'
#' Any DBI backend that \pkg{dbplyr} translates for and whose SQL has `COS`
#' and `SIN` works. Tested, with a few hundred thousand angles in groups
#' checked against the in-memory fits: SQLite 3.40 through \pkg{RSQLite}
#' 2.2.20 (which has the math functions built in;
#' `RSQLite::initExtension(con, "math")` loads them where a build lacks
#' them) and a PostgreSQL 15 server through \pkg{RPostgres}. Not run here:
#' DuckDB, Spark SQL (\pkg{sparklyr}) and the cloud warehouses, for which
#' \pkg{dbplyr} translates the same `SUM`, `COS`, `SIN` and `CASE WHEN`. A
#' backend without the functions stops with an error that says so.
#'
#' @param x A lazy table (class `tbl_lazy`).
#' @param col The column of angles in radians: a string or a bare name.
#' @param weights The column of frequency weights (a string or a bare
#'   name), or `NULL`. Weights must be non-negative and not `NULL` where the
#'   angle is not.
#' @param threads Not used: the engine does the work.
#' @param units Units of the column, `"radians"` (the default), `"degrees"`
#'   or `"hours"`: the conversion runs in the engine. It is never guessed
#'   from the data (there are no data in R to guess from).
#' @param group Names of grouping columns, added to the table's own
#'   `group_by()`.
#' @param moments If `TRUE`, the query also sums `COS(2 * col)` and
#'   `SIN(2 * col)` (weighted, with weights), for [circ_disp()] and
#'   [circ_moments()]; only then, so that a fit's query holds no more than it
#'   needs.
#' @param ... Not used.
#' @return `vm_stats()` gives a [vm_stats()] object whose `keys` are the
#'   grouping columns under their own names; `vm_fit()` a `vm_fit` for an
#'   ungrouped table, else a data frame with one row per group.
#' @examplesIf requireNamespace("RSQLite", quietly = TRUE) && requireNamespace("dbplyr", quietly = TRUE) && requireNamespace("dplyr", quietly = TRUE)
#' con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
#' RSQLite::initExtension(con, "math")
#' readings <- data.frame(station = rep(c("north", "south"), each = 155),
#'                        dir = wind)
#' DBI::dbWriteTable(con, "readings", readings)
#' tab <- dplyr::tbl(con, "readings")
#' vm_fit(tab, col = dir)
#' vm_fit(dplyr::group_by(tab, station), col = "dir")
#' vm_stats(dplyr::group_by(tab, station), col = dir)
#' DBI::dbDisconnect(con)
#' @export
vm_stats.tbl_lazy <- function(x, col = NULL, weights = NULL, group = NULL,
                              threads = getOption("vanomir.threads", 1L),
                              units = c("radians", "degrees", "hours"),
                              moments = FALSE, ...) {
  call <- sys.call()
  check_db_packages(call)
  moments <- check_true_false(moments, "moments", call)
  col <- column_name(substitute(col), colnames(x), parent.frame(), "col",
                     call)
  weights <- column_name(substitute(weights), colnames(x), parent.frame(),
                         "weights", call)
  db_stats(x, col, weights, group, check_units(units, call), call,
           moments = moments)
}

#' @rdname vm_stats.tbl_lazy
#' @param y A lazy table.
#' @export
vm_fit.tbl_lazy <- function(y, col = NULL, group = NULL, weights = NULL,
                            units = c("radians", "degrees", "hours"), ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("vm_fit")
  call <- sys.call()
  check_db_packages(call)
  col <- column_name(substitute(col), colnames(y), parent.frame(), "col",
                     call)
  weights <- column_name(substitute(weights), colnames(y), parent.frame(),
                         "weights", call)
  out <- vm_fit(db_stats(y, col, weights, group, check_units(units, call),
                         call))
  if (inherits(out, "vm_fit")) out$call <- cl
  out
}

check_db_packages <- function(call) {
  for (p in c("dplyr", "dbplyr")) {
    if (!requireNamespace(p, quietly = TRUE)) {
      arg_error(sprintf("package '%s' is needed for database tables", p),
                call)
    }
  }
}

# Mean directions go into the second query as literals that dbplyr escapes
# with 15 significant digits; the dispersion is kept about that rounded
# direction, which the statistics record as their reference.
db_literal <- function(v) as.double(as.character(v))

# A group of a database table whose 1 - Rbar from the sums is below this
# gets its dispersion from a second query, over such groups only. (In
# memory the threshold is second_pass_below, 1e-6.)
db_second_query_below <- 1e-8

db_stats <- function(x, col, weights, group, units, call, moments = FALSE) {
  check_columns(col, group, colnames(x), call)
  gv <- unique(c(dplyr::group_vars(x), group))
  for (v in c(col, weights)) {
    if (v %in% gv) {
      arg_error(sprintf("column '%s' is a grouping column", v), call)
    }
  }
  src <- db_source(x)
  sql <- db_sql(src, col, weights, gv, units, moments)
  db_read_once(src$con, function() {
    db_stats_read(x, src, sql, col, weights, units, gv, call, moments)
  })
}

# The queries of db_stats(), run inside db_read_once().
db_stats_read <- function(x, src, sql, col, weights, units, gv, call,
                          moments = FALSE) {
  # The columns' types from a query that returns no rows.
  proto <- db_collect(sql$probe, call, src$con)
  for (v in c(col, weights)) {
    if (!inherits(proto[[v]], "integer64")) {
      check_numeric_column(proto[[v]], v, call)
    }
  }
  res <- db_collect(sql$stats, call, src$con)
  # By position: the grouping columns, then the fields of db_sql().
  keys <- res[seq_along(gv)]
  names(keys) <- gv
  fields <- db_stats_fields(weights, moments)
  st <- lapply(res[length(gv) + seq_along(fields)], function(v) {
    v <- as.double(v)
    v[is.na(v)] <- 0   # sums over no rows are NULL
    v
  })
  names(st) <- fields
  if (!is.null(weights) && any(st$bad_weights > 0)) {
    arg_error(sprintf(paste("weights column '%s' must be non-negative and",
                            "not NULL where the angle is not"), weights),
              call)
  }
  n <- if (is.null(weights)) st$rows else st$n
  if (length(gv)) {
    ord <- do.call(order, unname(as.list(keys)))
    keys <- keys[ord, , drop = FALSE]
    rownames(keys) <- NULL
    st <- lapply(st, `[`, ord)
    n <- n[ord]
  } else {
    keys <- NULL
  }
  C <- st$C
  S <- st$S
  ref <- db_literal(atan2(S, C))
  disp <- pmax(n - sqrt(C^2 + S^2), 0)
  # Two distinct angles of positive weight leave a positive dispersion;
  # from the sums it is known to be one only above their rounding, which
  # is at most about 2 m eps of n for m equal angles (same-signed terms,
  # in any order of summation). Below that, and below the threshold for
  # accurate sums, the second query sums the dispersion and looks at the
  # extremes; a single angle needs neither.
  distinct <- n > 0 & st$rows >= 2
  below <- pmax(db_second_query_below, 4 * st$rows * .Machine$double.eps)
  redo <- which(distinct & disp < below * n)
  disp[!distinct] <- 0
  if (length(redo)) {
    second <- db_dispersion(x, src, col, weights, units,
                            keys[redo, , drop = FALSE], ref[redo], gv, call)
    disp[redo] <- second$disp
    distinct[redo] <- second$distinct
    disp[!distinct] <- 0
  }
  s <- new_vm_stats(keys, n, C, S, ref, disp, st$rows_all - st$rows,
                    plain_conv(units))
  if (moments) {
    s$C2 <- st$C2
    s$S2 <- st$S2
  }
  s$distinct <- distinct
  s$weighted <- !is.null(weights)
  s
}

# What the query of a fit reads from: the table itself, quoted by the
# backend, when the lazy table is a plain table (possibly grouped: grouping
# alone adds nothing to its SQL); else the lazy query as dbplyr renders it,
# as a subquery. `key` is what makes the SQL differ between two sources.
db_source <- function(x) {
  con <- dbplyr::remote_con(x)
  lq <- x$lazy_query
  base <- lq$x
  if (inherits(lq, "lazy_base_remote_query") &&
      identical(class(base), c("ident", "character")) &&
      length(base) == 1L && !is.na(base)) {
    name <- unclass(base)
    return(list(con = con, key = paste0("table\r", name),
                from = function() DBI::dbQuoteIdentifier(con, name)))
  }
  inner <- dbplyr::sql_render(x, con = con)
  list(con = con, key = paste0("query\r", inner),
       from = function() {
         dbplyr::sql_query_wrap(con, inner, dbplyr::ident("vanomir_source"))
       })
}

# The statistics the aggregation query returns, in order, after the
# grouping columns.
db_stats_fields <- function(weights, moments = FALSE) {
  f <- if (is.null(weights)) c("rows_all", "rows", "C", "S") else
    c("rows_all", "rows", "n", "C", "S", "bad_weights")
  # The second-moment sums only when a summary asks for them: a fit's query
  # stays as it was.
  if (moments) c(f, "C2", "S2") else f
}

# Rendered SQL, kept per shape of query: the same table, columns, grouping
# and units on the same kind of backend give the same text.
db_sql_cache <- new.env(parent = emptyenv())
db_sql_cache_size <- 64L

# The type probe and the aggregation query (one row per group) for a
# source. Names reach the text only as identifiers the backend quotes, the
# units' scale only as a literal dbplyr escapes.
db_sql <- function(src, col, weights, gv, units, moments = FALSE) {
  key <- db_cache_key(list(class(src$con)[1L], src$key, col, weights, gv,
                           units, if (moments) "moments"))
  hit <- db_sql_cache[[key]]
  if (!is.null(hit)) return(hit)
  con <- src$con
  from <- src$from()
  qi <- function(v) as.character(DBI::dbQuoteIdentifier(con, v))
  y <- qi(col)
  ys <- db_angle_sql(con, y, units)
  probe <- paste("SELECT", paste(qi(c(col, weights)), collapse = ", "),
                 "FROM", from, "WHERE (0 = 1)")
  aggs <- if (is.null(weights)) {
    c("COUNT(*)", sprintf("COUNT(%s)", y), sprintf("SUM(COS(%s))", ys),
      sprintf("SUM(SIN(%s))", ys))
  } else {
    w <- qi(weights)
    c("COUNT(*)", sprintf("COUNT(%s)", y),
      sprintf("SUM(CASE WHEN %s IS NOT NULL THEN %s END)", y, w),
      sprintf("SUM(%s * COS(%s))", w, ys), sprintf("SUM(%s * SIN(%s))", w, ys),
      sprintf(paste("COUNT(CASE WHEN %s IS NOT NULL AND (%s IS NULL OR",
                    "%s < 0) THEN 1 END)"), y, w, w))
  }
  if (moments) {
    y2 <- sprintf("(2.0 * %s)", ys)
    aggs <- c(aggs, if (is.null(weights)) {
      c(sprintf("SUM(COS(%s))", y2), sprintf("SUM(SIN(%s))", y2))
    } else {
      c(sprintf("SUM(%s * COS(%s))", qi(weights), y2),
        sprintf("SUM(%s * SIN(%s))", qi(weights), y2))
    })
  }
  aggs <- paste(aggs, "AS",
                qi(paste0("vanomir_", db_stats_fields(weights, moments))))
  keys <- if (length(gv)) qi(gv)
  stats <- paste("SELECT", paste(c(keys, aggs), collapse = ", "), "FROM", from)
  if (length(gv)) stats <- paste(stats, "GROUP BY", paste(keys, collapse = ", "))
  out <- list(probe = probe, stats = stats)
  if (length(ls(db_sql_cache, all.names = TRUE)) >= db_sql_cache_size) {
    rm(list = ls(db_sql_cache, all.names = TRUE), envir = db_sql_cache)
  }
  assign(key, out, envir = db_sql_cache)
  out
}

# A string that tells apart any two lists of character vectors: each
# string prefixed with its length in bytes, each vector with its length.
db_cache_key <- function(parts) {
  paste(vapply(parts, function(p) {
    paste0(length(p), "[", paste0(nchar(p, "bytes"), ":", p, collapse = ""),
           "]")
  }, ""), collapse = "")
}

# The aggregation query of a lazy table, as the fit runs it.
db_stats_query <- function(x, col, weights = NULL, units = "radians") {
  dbplyr::sql(db_sql(db_source(x), col, weights, dplyr::group_vars(x),
                     units)$stats)
}

# The quoted column `y` as radians, in SQL.
db_angle_sql <- function(con, y, units) {
  if (units == "radians") return(y)
  sprintf("(%s * %s)", y, dbplyr::escape(unit_scale(plain_conv(units)),
                                         con = con))
}

# The column as radians, in a dbplyr expression.
db_angle <- function(col, units) {
  y <- as.name(col)
  if (units == "radians") y else bquote(.(y) * .(unit_scale(plain_conv(units))))
}

# For the groups in `keys`, each about its own reference direction, in
# that order: the sum of 2 sin^2((y - ref) / 2), and whether two distinct
# angles (of positive weight) are among them. Ungrouped, one query on the
# source; grouped, one query joining the table to an inline table of the
# groups' keys and directions (values escaped by dbplyr; nothing is written
# to the database).
db_dispersion <- function(x, src, col, weights, units, keys, ref, gv, call) {
  if (!length(gv)) {
    con <- src$con
    qi <- function(v) as.character(DBI::dbQuoteIdentifier(con, v))
    y <- qi(col)
    dev <- sprintf("SIN((%s - (%s)) / 2.0)", db_angle_sql(con, y, units),
                   dbplyr::escape(ref, con = con))
    w <- if (is.null(weights)) "2.0" else paste("2.0 *", qi(weights))
    kept <- if (is.null(weights)) y else
      sprintf("CASE WHEN %s > 0 THEN %s END", qi(weights), y)
    sql <- paste0("SELECT SUM(", w, " * ", dev, " * ", dev, ") AS ",
                  qi("disp"), ", MIN(", kept, ") AS ", qi("lo"), ", MAX(",
                  kept, ") AS ", qi("hi"), " FROM ", src$from())
    res <- db_collect(sql, call, con)
    return(db_dispersion_result(res$disp, res$lo, res$hi))
  }
  y <- db_angle(col, units)
  w <- if (is.null(weights)) 2 else bquote(2 * .(as.name(weights)))
  kept <- if (is.null(weights)) as.name(col) else
    bquote(ifelse(.(as.name(weights)) > 0, .(as.name(col)), NA))
  # The directions' column, under a name that no column of the table has.
  ref_col <- ".vanomir_ref"
  while (ref_col %in% colnames(x)) ref_col <- paste0(ref_col, "_")
  dev <- bquote(sin((.(y) - .(as.name(ref_col))) / 2))
  inline <- keys
  inline[[ref_col]] <- ref
  inline <- dbplyr::copy_inline(src$con, inline)
  # Keys that are NULL match only with IS NOT DISTINCT FROM, which engines
  # cannot hash; plain equality otherwise.
  na_matches <- if (anyNA(keys)) "na" else "never"
  q <- do.call(dplyr::group_by, c(list(dplyr::ungroup(x)), lapply(gv, as.name)))
  q <- dplyr::inner_join(q, inline, by = gv, na_matches = na_matches)
  q <- do.call(dplyr::summarise, list(
    q, disp = bquote(sum(.(w) * .(dev) * .(dev), na.rm = TRUE)),
    lo = bquote(min(.(kept), na.rm = TRUE)),
    hi = bquote(max(.(kept), na.rm = TRUE)), .groups = "drop"))
  res <- as.data.frame(db_collect(q, call))
  at <- match(row_keys(keys[gv]), row_keys(res[gv]))
  db_dispersion_result(res$disp[at], res$lo[at], res$hi[at])
}

db_dispersion_result <- function(disp, lo, hi) {
  disp <- as.double(disp)
  disp[is.na(disp)] <- 0
  lo <- as.double(lo)
  hi <- as.double(hi)
  list(disp = disp, distinct = !is.na(lo) & !is.na(hi) & hi > lo)
}

# Runs f(), whose queries must all read one state of the database: the
# dispersion query sums about the mean directions of the aggregation, and
# would mix two states of the table if another session committed between
# the two (each READ COMMITTED statement takes its own snapshot; the counts
# need not change). So they run in one transaction that reads one snapshot,
# closed on any exit. A transaction the caller has open is used as it is:
# its isolation decides, and it is neither committed nor rolled back.
db_read_once <- function(con, f) {
  how <- db_begin_read(con)
  if (how == "none") return(f())
  open <- TRUE
  on.exit(if (open) db_end_read(con, how, commit = FALSE))
  out <- f()
  db_end_read(con, how, commit = TRUE)
  open <- FALSE
  out
}

# SQL for a statement on the savepoint of db_begin_read() on SQLite.
db_savepoint <- function(con, what) {
  paste(what, DBI::dbQuoteIdentifier(con, "vanomir_read"))
}

# Begins the read transaction; says how it is to be ended: "sqlite" (a
# savepoint), "dbi" (begun by DBI::dbBegin()), or "none" (the caller's
# transaction, or a connection that cannot begin one).
db_begin_read <- function(con) {
  if (inherits(con, "SQLiteConnection")) {
    # A savepoint begins a transaction in autocommit mode and nests inside
    # the caller's otherwise; either way SQLite reads one state until it is
    # released.
    DBI::dbExecute(con, db_savepoint(con, "SAVEPOINT"))
    return("sqlite")
  }
  postgres <- inherits(con, "PqConnection") &&
    !inherits(con, "RedshiftConnection")
  if (postgres && pg_in_transaction(con)) return("none")
  begun <- tryCatch({
    DBI::dbBegin(con)
    TRUE
  }, error = function(e) FALSE)
  if (!begun) return("none")
  if (!postgres) return("dbi")
  # One snapshot for the whole transaction, taken at its first query.
  tryCatch(DBI::dbExecute(con, paste("SET TRANSACTION ISOLATION LEVEL",
                                     "REPEATABLE READ, READ ONLY")),
           error = function(e) {
             db_end_read(con, "dbi", commit = FALSE)
             stop(e)
           })
  "dbi"
}

# Ends what db_begin_read() began. A failed rollback (the connection is
# gone, say) must not hide the error that led to it.
db_end_read <- function(con, how, commit) {
  if (commit) {
    if (how == "sqlite") {
      DBI::dbExecute(con, db_savepoint(con, "RELEASE"))
    } else {
      DBI::dbCommit(con)
    }
    return(invisible())
  }
  try(silent = TRUE, {
    if (how == "sqlite") {
      DBI::dbExecute(con, db_savepoint(con, "ROLLBACK TO"))
      DBI::dbExecute(con, db_savepoint(con, "RELEASE"))
    } else {
      DBI::dbRollback(con)
    }
  })
  invisible()
}

# Whether a PostgreSQL session is inside a transaction block, also one begun
# by dbExecute(con, "BEGIN"), which RPostgres does not track. Inside a block
# transaction_timestamp() is the block's start, the same for every
# statement; outside it each statement is a transaction of its own, begun
# later than the one before. (Where the server clock is too coarse to tell
# two statements apart, this errs towards "inside": the caller's state is
# then left alone.)
pg_in_transaction <- function(con) {
  q <- "SELECT CAST(transaction_timestamp() AS text) AS t"
  identical(DBI::dbGetQuery(con, q)$t, DBI::dbGetQuery(con, q)$t)
}

# collect() of a lazy table, or the SQL `q` run on `con`, with a clear
# error when the engine lacks COS or SIN.
db_collect <- function(q, call, con = NULL) {
  tryCatch(if (is.null(con)) dplyr::collect(q) else DBI::dbGetQuery(con, q),
           error = function(e) {
    msg <- conditionMessage(e)
    if (grepl("\\b(cos|sin)\\b", msg, ignore.case = TRUE) &&
        grepl("function", msg, ignore.case = TRUE)) {
      arg_error(paste0(
        "the database has no COS or SIN function, which the fit needs",
        " (for SQLite, load them with RSQLite::initExtension(con, \"math\"))",
        ": ", msg), call)
    }
    stop(e)
  })
}
