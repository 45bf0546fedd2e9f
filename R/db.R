# Statistics and fits computed inside a database engine through dbplyr.

#' Sufficient statistics and fits inside a database
#'
#' For a lazy table from \pkg{dbplyr} (`dplyr::tbl(con, "readings")`, after
#' any `filter()`, `mutate()` or `group_by()`), `vm_stats()` and
#' [vm_fit()] compute the statistics in the engine, in one SQL query per
#' table: the count of non-null angles, the count of nulls,
#' `SUM(COS(col))` and `SUM(SIN(col))`, per group of the table's
#' `group_by()`. Only one row per group comes back to R, where the
#' concentration is solved. For groups whose mean resultant length is
#' within 1e-8 of 1, a second query sums the dispersion
#' \eqn{\sum 2\sin^2((y - \hat\mu)/2)}{sum 2 sin^2((y - mu) / 2)} about each
#' group's mean direction, over those groups only (joined to an inline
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
#' Column names reach the SQL only as identifiers quoted by \pkg{dbplyr}
#' and the backend, and values (the group keys and mean directions of the
#' second query) only as literals it escapes. `NULL` angles are dropped, as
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
                              units = c("radians", "degrees", "hours"), ...) {
  call <- sys.call()
  check_db_packages(call)
  col <- column_name(substitute(col), colnames(x), parent.frame(), "col",
                     call)
  weights <- column_name(substitute(weights), colnames(x), parent.frame(),
                         "weights", call)
  db_stats(x, col, weights, group, check_units(units, call), call)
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

db_stats <- function(x, col, weights, group, units, call) {
  check_columns(col, group, colnames(x), call)
  if (!is.null(group)) {
    x <- do.call(dplyr::group_by, c(list(x), lapply(group, as.name),
                                    list(.add = TRUE)))
  }
  gv <- dplyr::group_vars(x)
  for (v in c(col, weights)) {
    if (v %in% gv) {
      arg_error(sprintf("column '%s' is a grouping column", v), call)
    }
  }
  db_read_once(dbplyr::remote_con(x), function() {
    db_stats_read(x, col, weights, units, gv, call)
  })
}

# The queries of db_stats(), run inside db_read_once().
db_stats_read <- function(x, col, weights, units, gv, call) {
  # The columns' types from a query that returns no rows.
  proto <- db_collect(utils::head(dplyr::select(dplyr::ungroup(x),
                                                dplyr::all_of(c(col, weights))),
                                  0L), call)
  for (v in c(col, weights)) {
    if (!inherits(proto[[v]], "integer64")) {
      check_numeric_column(proto[[v]], v, call)
    }
  }
  res <- as.data.frame(db_collect(db_stats_query(x, col, weights, units),
                                  call))
  if (!is.null(weights) && any(as.double(res$bad_weights) > 0, na.rm = TRUE)) {
    arg_error(sprintf(paste("weights column '%s' must be non-negative and",
                            "not NULL where the angle is not"), weights),
              call)
  }
  for (f in c("n", "rows", "n_missing", "C", "S")) {
    v <- as.double(res[[f]])
    v[is.na(v)] <- 0   # sums over no rows are NULL
    res[[f]] <- v
  }
  if (length(gv)) {
    ord <- do.call(order, unname(as.list(res[gv])))
    res <- res[ord, , drop = FALSE]
    keys <- res[gv]
    rownames(keys) <- NULL
  } else {
    keys <- NULL
  }
  ref <- db_literal(atan2(res$S, res$C))
  disp <- pmax(res$n - sqrt(res$C^2 + res$S^2), 0)
  # A single angle's dispersion is 0 without asking.
  distinct <- !is.na(res$lo) & !is.na(res$hi) &
    as.double(res$hi) > as.double(res$lo)
  redo <- which(distinct & res$n > 0 & disp < db_second_query_below * res$n)
  disp[res$rows == 1] <- 0
  if (length(redo)) {
    disp[redo] <- db_dispersion(x, col, weights, units,
                                keys[redo, , drop = FALSE], ref[redo], gv,
                                call)
  }
  disp[!distinct] <- 0
  s <- new_vm_stats(keys, res$n, res$C, res$S, ref, disp, res$n_missing,
                    plain_conv(units))
  s$distinct <- distinct
  s$weighted <- !is.null(weights)
  s
}

# The aggregation query: one row per group.
db_stats_query <- function(x, col, weights = NULL, units = "radians") {
  present <- bquote(!is.na(.(as.name(col))))
  y <- db_angle(col, units)
  if (is.null(weights)) {
    exprs <- list(
      n = bquote(sum(ifelse(.(present), 1, 0), na.rm = TRUE)),
      C = bquote(sum(cos(.(y)), na.rm = TRUE)),
      S = bquote(sum(sin(.(y)), na.rm = TRUE)))
  } else {
    w <- as.name(weights)
    exprs <- list(
      n = bquote(sum(ifelse(.(present), .(w), 0), na.rm = TRUE)),
      C = bquote(sum(.(w) * cos(.(y)), na.rm = TRUE)),
      S = bquote(sum(.(w) * sin(.(y)), na.rm = TRUE)),
      bad_weights = bquote(sum(ifelse(.(present) & (is.na(.(w)) | .(w) < 0),
                                      1, 0), na.rm = TRUE)))
  }
  # Two distinct angles (of positive weight) where the extremes differ.
  kept <- if (is.null(weights)) as.name(col) else
    bquote(ifelse(.(as.name(weights)) > 0, .(as.name(col)), NA))
  exprs <- c(exprs, list(
    lo = bquote(min(.(kept), na.rm = TRUE)),
    hi = bquote(max(.(kept), na.rm = TRUE)),
    rows = bquote(sum(ifelse(.(present), 1, 0), na.rm = TRUE)),
    n_missing = bquote(sum(ifelse(is.na(.(as.name(col))), 1, 0),
                           na.rm = TRUE))))
  do.call(dplyr::summarise, c(list(x), exprs, list(.groups = "drop")))
}

# The column as radians, in SQL.
db_angle <- function(col, units) {
  y <- as.name(col)
  if (units == "radians") y else bquote(.(y) * .(unit_scale(plain_conv(units))))
}

# Sum of 2 sin^2((y - ref) / 2) for the groups in `keys`, each about its own
# reference direction, in that order: one query, joining the table to an
# inline table of the groups' keys and directions (values escaped by
# dbplyr; nothing is written to the database).
db_dispersion <- function(x, col, weights, units, keys, ref, gv, call) {
  y <- db_angle(col, units)
  w <- if (is.null(weights)) 2 else bquote(2 * .(as.name(weights)))
  if (!length(gv)) {
    dev <- bquote(sin((.(y) - .(ref)) / 2))
    q <- do.call(dplyr::summarise,
                 list(x, disp = bquote(sum(.(w) * .(dev) * .(dev),
                                           na.rm = TRUE))))
    return(as.double(db_collect(q, call)$disp))
  }
  # The directions' column, under a name that no column of the table has.
  ref_col <- ".vanomir_ref"
  while (ref_col %in% colnames(x)) ref_col <- paste0(ref_col, "_")
  dev <- bquote(sin((.(y) - .(as.name(ref_col))) / 2))
  total <- bquote(sum(.(w) * .(dev) * .(dev), na.rm = TRUE))
  inline <- keys
  inline[[ref_col]] <- ref
  inline <- dbplyr::copy_inline(dbplyr::remote_con(x), inline)
  # Keys that are NULL match only with IS NOT DISTINCT FROM, which engines
  # cannot hash; plain equality otherwise.
  na_matches <- if (anyNA(keys)) "na" else "never"
  q <- dplyr::inner_join(x, inline, by = gv, na_matches = na_matches)
  q <- do.call(dplyr::summarise, list(q, disp = total, .groups = "drop"))
  res <- as.data.frame(db_collect(q, call))
  k_res <- row_keys(res[gv])
  k_want <- row_keys(keys[gv])
  out <- as.double(res$disp[match(k_want, k_res)])
  out[is.na(out)] <- 0
  out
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

# collect(), with a clear error when the engine lacks COS or SIN.
db_collect <- function(q, call) {
  tryCatch(dplyr::collect(q), error = function(e) {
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
