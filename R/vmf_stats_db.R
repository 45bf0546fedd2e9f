#' Von Mises-Fisher statistics inside a database
#'
#' Computes [vmf_stats()] of the unit vectors in `cols` of a database table
#' (a `dplyr::tbl()` on a DBI connection) inside the engine, as one
#' aggregation query over the `d` columns: the count of rows, of rows without
#' `NULL`, the sum of the weights and the `d` weighted column sums, and the
#' largest deviation of a row's squared length from 1, per group of a
#' `dplyr::group_by()`. Column names reach the SQL only as identifiers quoted
#' by the backend (through dbplyr). For an ungrouped table whose
#' \eqn{\bar R}{Rbar} is within 1e-6 of 1 a second query sums the
#' dispersion \eqn{\sum w |x - \mathrm{ref}|^2 / 2}{sum w |x - ref|^2 / 2}
#' about the mean direction; grouped tables take \eqn{n - |R|}{n - |R|}.
#' Engines sum in their own order, so the statistics agree with those of the
#' same rows in memory to the rounding of a plain sum.
#'
#' @param x A lazy table (class `tbl_lazy`), grouped or not.
#' @param cols The names of the `d >= 2` coordinate columns.
#' @param weights `NULL`, or the name of a weight column.
#' @param ... Unused.
#' @return A `vmf_stats` object (grouped by the table's grouping columns).
#' @seealso [vmf_stats()], [vmf_fit()].
#' @examples
#' if (requireNamespace("RSQLite", quietly = TRUE) &&
#'     requireNamespace("dbplyr", quietly = TRUE)) {
#'   lat <- quakes$lat * pi / 180
#'   lon <- quakes$long * pi / 180
#'   df <- data.frame(x = cos(lat) * cos(lon), y = cos(lat) * sin(lon),
#'                    z = sin(lat), deep = quakes$depth > 300)
#'   con <- DBI::dbConnect(RSQLite::SQLite(), ":memory:")
#'   DBI::dbWriteTable(con, "quakes", df)
#'   tab <- dplyr::tbl(con, "quakes")
#'   s <- vmf_stats(tab, cols = c("x", "y", "z"))
#'   coef(vmf_fit(s))
#'   vmf_fit(vmf_stats(dplyr::group_by(tab, deep), cols = c("x", "y", "z")))
#'   DBI::dbDisconnect(con)
#' }
#' @export
vmf_stats.tbl_lazy <- function(x, cols, weights = NULL, ...) {
  call <- sys.call()
  if (missing(cols) || !is.character(cols) || length(cols) < 2L ||
      anyNA(cols) || !all(cols %in% colnames(x))) {
    arg_error("'cols' must name d >= 2 columns of the table", call)
  }
  if (!is.null(weights) && !(is.character(weights) && length(weights) == 1L &&
                             weights %in% colnames(x))) {
    arg_error("'weights' must be NULL or the name of a column of the table",
              call)
  }
  gv <- dplyr::group_vars(x)
  d <- length(cols)
  syms <- lapply(cols, as.name)
  # A row counts when none of its coordinates is NULL.
  all_there <- Reduce(function(a, b) bquote(.(a) & !is.na(.(b))),
                      syms[-1L], bquote(!is.na(.(syms[[1L]]))))
  w <- if (is.null(weights)) 1 else as.name(weights)
  kept_w <- bquote(ifelse(.(all_there), .(w), 0))
  sq <- Reduce(function(a, b) bquote(.(a) + .(b) * .(b)), syms[-1L],
               bquote(.(syms[[1L]]) * .(syms[[1L]])))
  aggs <- list(
    .vmf_rows_all = quote(n()),
    .vmf_rows = bquote(sum(ifelse(.(all_there), 1, 0), na.rm = TRUE)),
    .vmf_n = bquote(sum(.(kept_w), na.rm = TRUE)),
    .vmf_dev = bquote(max(abs(.(sq) - 1), na.rm = TRUE)))
  for (j in seq_len(d)) {
    aggs[[paste0(".vmf_s", j)]] <- bquote(
      sum(ifelse(.(all_there), .(w) * .(syms[[j]]), 0), na.rm = TRUE))
  }
  if (!is.null(weights)) {
    aggs$.vmf_bad_w <- bquote(sum(ifelse(is.na(.(w)) | .(w) < 0, 1, 0),
                                  na.rm = TRUE))
  }
  q <- do.call(dplyr::summarise, c(list(x), aggs, list(.groups = "drop")))
  res <- as.data.frame(db_collect(q, call))
  if (!is.null(weights) && any(as.double(res$.vmf_bad_w) > 0)) {
    weights_error(call)
  }
  dev <- suppressWarnings(max(as.double(res$.vmf_dev), na.rm = TRUE))
  if (is.finite(dev) && dev > 2.0000001e-8) {
    arg_error(paste("rows of the table must be unit vectors (length 1 to",
                    "within 1e-8); normalise the columns by the row's length"),
              call)
  }
  if (length(gv)) {
    ord <- do.call(order, unname(as.list(res[gv])))
    res <- res[ord, , drop = FALSE]
  }
  sums <- matrix(as.double(unlist(res[paste0(".vmf_s", seq_len(d))])),
                 nrow(res), d, dimnames = list(NULL, cols))
  n <- as.double(res$.vmf_n)
  ref <- unit_rows_of(sums)
  disp <- pmax(n - sqrt(rowSums(sums^2)), 0)
  near <- n > 0 & disp < vmf_second_pass_below * n
  if (!length(gv) && isTRUE(near)) {
    e <- Reduce(function(a, j) {
      r <- ref[1L, j]
      bquote(.(a) + (.(syms[[j]]) - .(r)) * (.(syms[[j]]) - .(r)))
    }, seq_len(d)[-1L], bquote((.(syms[[1L]]) - .(ref[1L, 1L])) *
                                 (.(syms[[1L]]) - .(ref[1L, 1L]))))
    qd <- do.call(dplyr::summarise, list(x, .vmf_disp = bquote(
      sum(ifelse(.(all_there), .(w) * (.(e)), 0), na.rm = TRUE))))
    disp <- as.double(as.data.frame(db_collect(qd, call))$.vmf_disp) / 2
  }
  keys <- if (length(gv)) {
    k <- res[gv]
    rownames(k) <- NULL
    k
  }
  rows <- as.double(res$.vmf_rows)
  new_vmf_stats(keys, n, sums, ref, disp, as.double(res$.vmf_rows_all) - rows,
                rows, !is.null(weights))
}
