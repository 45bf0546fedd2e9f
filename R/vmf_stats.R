#' Sufficient statistics of von Mises-Fisher samples
#'
#' A von Mises-Fisher fit needs only the count (or the sum of weights)
#' \eqn{n}{n} and the resultant vector \eqn{R = \sum_i w_i x_i}{R = sum_i w_i
#' x_i}, the \eqn{d}{d} column sums. `vmf_stats()` computes them, per group if
#' asked, from a matrix of unit rows (in one native pass with compensated sums
#' in a fixed order), a data frame, a database table
#' ([vmf_stats.tbl_lazy()]) or a sequence of chunks ([vmf_stats_chunks()]).
#' Statistics of separate chunks combine exactly with `c()` or `+`, and
#' [vmf_fit()] fits them directly, so data far beyond memory can be fitted.
#'
#' Each sample also keeps a reference direction `ref` (its mean direction)
#' and the dispersion about it, \eqn{D = \sum_i w_i (1 - \mathrm{ref}^T
#' x_i)}{D = sum_i w_i (1 - ref'x_i)}, which is \eqn{n(1 - \bar R)}{n (1 -
#' Rbar)} at the mean direction. Where \eqn{\bar R}{Rbar} is within 1e-6 of 1
#' it is summed from the rows as \eqn{\sum_i w_i |x_i - \mathrm{ref}|^2/2}{sum
#' w_i |x_i - ref|^2 / 2} in a second pass, so that \eqn{1 - \bar R}{1 - Rbar}
#' and the concentration stay accurate where \eqn{|R|/n}{|R| / n} rounds to
#' 1. Combining moves each dispersion to the combined direction by the exact
#' identity \eqn{D' = D + (\mathrm{ref} - \mathrm{ref}')^T R}{D' = D + (ref -
#' ref')'R}.
#'
#' Rows holding `NA` are dropped and counted per group in `n_missing`. Rows
#' must be unit vectors to within 1e-8.
#'
#' @param x A numeric matrix with one unit vector per row (or, for the data
#'   frame method, a data frame).
#' @param weights `NULL`, or non-negative finite weights, one per row (for a
#'   data frame, also the name of a column).
#' @param group `NULL`, or a vector with one value per row (each distinct
#'   value is a group); for a data frame, the names of grouping columns.
#' @param cols For a data frame: the names of the `d` coordinate columns
#'   (default: every numeric column that is neither a weight nor a group).
#' @param threads Number of threads for the native pass.
#' @param ... Unused.
#' @return An object of class `vmf_stats`: a list with `keys` (`NULL`, or a
#'   data frame of the group values), `n`, `n_missing`, `n_rows` and `disp`
#'   (one element per group), `sums` and `ref` (matrices with one row per
#'   group and one column per coordinate), and `d`.
#' @seealso [vmf_fit()], [vmf_stats_chunks()], [vmf_stats.tbl_lazy()].
#' @examples
#' # Earthquake epicentres off Fiji as unit vectors.
#' lat <- quakes$lat * pi / 180
#' lon <- quakes$long * pi / 180
#' x <- cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
#' s <- vmf_stats(x)
#' s
#' # Statistics of two halves combine into those of the whole.
#' s2 <- vmf_stats(x[1:500, ]) + vmf_stats(x[501:1000, ])
#' all.equal(coef(vmf_fit(s2)), coef(vmf_fit(x)))
#' # Per group: shallow and deep quakes.
#' vmf_stats(x, group = quakes$depth > 300)
#' @export
vmf_stats <- function(x, ...) UseMethod("vmf_stats")

#' @rdname vmf_stats
#' @export
vmf_stats.default <- function(x, weights = NULL, group = NULL,
                              threads = getOption("vanomir.threads", 1L), ...) {
  call <- sys.call()
  x <- vmf_matrix_in(x, "x", call)
  weights <- vmf_weights_in(weights, nrow(x), call)
  threads <- check_threads(threads, call)
  if (is.null(group)) return(vmf_stats_matrix(x, weights, threads, call))
  g <- group_index(group, nrow(x), call)
  vmf_stats_grouped(x, weights, g, threads, call)
}

#' @rdname vmf_stats
#' @export
vmf_stats.data.frame <- function(x, cols = NULL, weights = NULL, group = NULL,
                                 threads = getOption("vanomir.threads", 1L),
                                 ...) {
  call <- sys.call()
  if (is.character(weights) && length(weights) == 1L) {
    if (!weights %in% names(x)) {
      arg_error(sprintf("'weights' names no column of 'x': %s", weights), call)
    }
    wcol <- weights
    weights <- x[[weights]]
  } else {
    wcol <- NULL
  }
  if (!is.null(group) && !is.character(group)) {
    arg_error("'group' must name columns of 'x'", call)
  }
  if (!all(group %in% names(x))) {
    arg_error(sprintf("'group' names no column of 'x': %s",
                      paste(setdiff(group, names(x)), collapse = ", ")), call)
  }
  if (is.null(cols)) {
    cols <- setdiff(names(x)[vapply(x, is.numeric, TRUE)], c(wcol, group))
  }
  if (!is.character(cols) || !all(cols %in% names(x))) {
    arg_error("'cols' must name columns of 'x'", call)
  }
  m <- as.matrix(x[cols])
  g <- if (length(group)) x[group] else NULL
  s <- vmf_stats.default(m, weights = weights, group = g, threads = threads)
  s
}

# Weights: NULL, or finite non-negative doubles, one per row.
vmf_weights_in <- function(weights, n, call) {
  if (is.null(weights)) return(NULL)
  check_numeric(weights, "weights", call)
  if (length(weights) != n) {
    arg_error(sprintf("'weights' must have one value per row (%.0f), not %.0f",
                      n, length(weights)), call)
  }
  weights <- as.double(weights)
  if (anyNA(weights) || any(!is.finite(weights)) || any(weights < 0)) {
    weights_error(call)
  }
  weights
}

# 1 - Rbar below this gets the second pass for the dispersion.
vmf_second_pass_below <- 1e-6

# n and sums are the doubles nearest the compensated sums, n_lo and sums_lo
# what they miss, so that statistics of parts add up to those of the whole.
new_vmf_stats <- function(keys, n, sums, ref, disp, n_missing, n_rows,
                          weighted, n_lo = 0 * n, sums_lo = 0 * sums) {
  structure(list(keys = keys, n = as.double(n), sums = sums, ref = ref,
                 disp = as.double(disp), n_missing = as.double(n_missing),
                 n_rows = as.double(n_rows), d = ncol(sums),
                 weighted = weighted, n_lo = as.double(n_lo),
                 sums_lo = sums_lo),
            class = "vmf_stats")
}

# (hi, lo) pairs added: Knuth's two-sum of the high parts, its error and the
# low parts renormalised, elementwise.
add_two <- function(a_hi, a_lo, b_hi, b_lo) {
  s <- a_hi + b_hi
  z <- s - a_hi
  e <- (a_hi - (s - z)) + (b_hi - z)
  lo <- a_lo + b_lo + e
  hi <- s + lo
  lo <- lo - (hi - s)
  hi[!is.finite(hi)] <- s[!is.finite(hi)]
  lo[!is.finite(lo)] <- 0
  list(hi = hi, lo = lo)
}

# The mean directions of the rows of a sums matrix (NaN for a zero sum).
unit_rows_of <- function(sums) {
  len <- sqrt(rowSums(sums^2))
  sums / len
}

# `rows`: the rows of the caller's matrix that x holds, for the error on one
# that is not a unit vector.
vmf_stats_matrix <- function(x, weights, threads, call, rows = NULL) {
  r <- native_vmf_sums(x, weights, threads)
  if (r$bad_row > 0 && !is.null(rows)) {
    unit_rows_check_at(sqrt(sum(x[r$bad_row, ]^2)), rows[r$bad_row], "x", call)
  }
  unit_rows_check(x, r$bad_row, "x", call)
  n <- r$sums[1L]
  sums <- matrix(r$sums[-1L], 1L, dimnames = list(NULL, colnames(x)))
  sums_lo <- matrix(r$sums_lo[-1L], 1L)
  ref <- unit_rows_of(sums)
  len <- sqrt(sum(sums^2))
  disp <- max(n - len, 0)
  if (is.finite(disp) && n > 0 && len > 0 && disp < vmf_second_pass_below * n) {
    disp <- native_vmf_dispersion(x, weights, as.double(ref), threads)
  }
  new_vmf_stats(NULL, n, sums, ref, disp, r$n_missing,
                nrow(x) - r$n_missing, !is.null(weights), n_lo = r$sums_lo[1L],
                sums_lo = sums_lo)
}

# Grouped statistics: the native pass over each group's rows, so that each
# group's sums are those of an ungrouped fit of its rows, bit for bit.
vmf_stats_grouped <- function(x, weights, g, threads, call) {
  code <- if (!is.null(g$values)) match(g$code, g$values) else g$code
  ng <- g$ngroups
  rows <- split(seq_len(nrow(x)), factor(code, levels = seq_len(ng)))
  parts <- lapply(rows, function(i) {
    w <- if (is.null(weights)) NULL else weights[i]
    vmf_stats_matrix(x[i, , drop = FALSE], w, threads, call, rows = i)
  })
  pick <- function(f) vapply(parts, function(p) p[[f]], 0, USE.NAMES = FALSE)
  rbind_of <- function(f) {
    m <- do.call(rbind, lapply(parts, function(p) p[[f]]))
    dimnames(m) <- list(NULL, colnames(x))
    m
  }
  s <- new_vmf_stats(g$keys, pick("n"), rbind_of("sums"), rbind_of("ref"),
                     pick("disp"), pick("n_missing"), pick("n_rows"),
                     !is.null(weights), n_lo = pick("n_lo"),
                     sums_lo = rbind_of("sums_lo"))
  if (isTRUE(g$drop_empty)) {
    s <- vmf_stats_subset(s, s$n_rows > 0 | s$n_missing > 0)
  }
  s
}

vmf_stats_subset <- function(s, i) {
  for (f in c("n", "n_lo", "disp", "n_missing", "n_rows")) s[[f]] <- s[[f]][i]
  for (f in c("sums", "sums_lo", "ref")) s[[f]] <- s[[f]][i, , drop = FALSE]
  if (!is.null(s$keys)) {
    s$keys <- s$keys[i, , drop = FALSE]
    rownames(s$keys) <- NULL
  }
  s
}

# Dispersion about `to` from the one about `from`: D + (from - to)'R, which
# is exact and, formed from the difference of the directions, cancels nothing.
vmf_shift_disp <- function(disp, from, to, sums) {
  shift <- rowSums((from - to) * sums)
  shift[!is.finite(shift)] <- 0
  pmax(disp + shift, 0)
}

vmf_combine_stats <- function(a, b) {
  if (a$d != b$d) {
    stop(sprintf("cannot combine statistics in %d dimensions with ones in %d",
                 a$d, b$d), call. = FALSE)
  }
  al <- align_keys(a$keys, b$keys)
  ia <- al$ia
  ib <- al$ib
  ng <- al$ng
  keys <- al$keys
  add <- function(f) {
    out <- numeric(ng)
    out[ia] <- a[[f]]
    out[ib] <- out[ib] + b[[f]]
    out
  }
  both <- function(f_hi, f_lo, mat) {
    z <- if (mat) matrix(0, ng, a$d) else numeric(ng)
    hi <- lo <- z
    if (mat) {
      hi[ia, ] <- a[[f_hi]]
      lo[ia, ] <- a[[f_lo]]
      t <- add_two(hi[ib, , drop = FALSE], lo[ib, , drop = FALSE],
                   b[[f_hi]], b[[f_lo]])
      hi[ib, ] <- t$hi
      lo[ib, ] <- t$lo
    } else {
      hi[ia] <- a[[f_hi]]
      lo[ia] <- a[[f_lo]]
      t <- add_two(hi[ib], lo[ib], b[[f_hi]], b[[f_lo]])
      hi[ib] <- t$hi
      lo[ib] <- t$lo
    }
    list(hi = hi, lo = lo)
  }
  sm <- both("sums", "sums_lo", TRUE)
  nn <- both("n", "n_lo", FALSE)
  sums <- sm$hi
  colnames(sums) <- colnames(a$sums)
  ref <- unit_rows_of(sums)
  disp <- numeric(ng)
  da <- a$disp
  db <- b$disp
  ok_a <- is.finite(rowSums(a$ref)) & is.finite(rowSums(ref[ia, , drop = FALSE]))
  ok_b <- is.finite(rowSums(b$ref)) & is.finite(rowSums(ref[ib, , drop = FALSE]))
  da[ok_a] <- vmf_shift_disp(a$disp, a$ref, ref[ia, , drop = FALSE], a$sums)[ok_a]
  db[ok_b] <- vmf_shift_disp(b$disp, b$ref, ref[ib, , drop = FALSE], b$sums)[ok_b]
  disp[ia] <- da
  disp[ib] <- disp[ib] + db
  new_vmf_stats(keys, nn$hi, sums, ref, disp, add("n_missing"),
                add("n_rows"), isTRUE(a$weighted) || isTRUE(b$weighted),
                n_lo = nn$lo, sums_lo = sm$lo)
}

#' @rdname vmf_stats
#' @export
c.vmf_stats <- function(...) {
  parts <- list(...)
  ok <- vapply(parts, inherits, logical(1), "vmf_stats")
  if (!all(ok)) stop("only vmf_stats objects can be combined", call. = FALSE)
  Reduce(vmf_combine_stats, parts)
}

#' @rdname vmf_stats
#' @param e1,e2 `vmf_stats` objects.
#' @export
`+.vmf_stats` <- function(e1, e2) {
  if (missing(e2)) return(e1)
  c.vmf_stats(e1, e2)
}

#' @rdname vmf_stats
#' @param row.names,optional Unused, for the generic.
#' @export
as.data.frame.vmf_stats <- function(x, row.names = NULL, optional = FALSE,
                                    ...) {
  sums <- as.data.frame(x$sums)
  names(sums) <- paste0("sum_", vmf_coord_names(x$d, colnames(x$sums)))
  out <- data.frame(n = x$n, sums, mean_resultant_length =
                      sqrt(rowSums(x$sums^2)) / x$n, disp = x$disp,
                    n_missing = x$n_missing)
  if (!is.null(x$keys)) out <- cbind(x$keys, out)
  out
}

#' @rdname vmf_stats
#' @param digits Significant digits to print.
#' @export
print.vmf_stats <- function(x, digits = NULL, ...) {
  digits <- check_digits(digits)
  ng <- length(x$n)
  cat(sprintf("von Mises-Fisher statistics in d = %d%s\n", x$d,
              if (is.null(x$keys)) "" else sprintf(", %d groups", ng)))
  print(format(as.data.frame(x), digits = digits), row.names = FALSE)
  invisible(x)
}

# Coordinate names: the matrix's column names, else x1 .. xd.
vmf_coord_names <- function(d, nm = NULL) {
  if (!is.null(nm) && length(nm) == d && !anyNA(nm) && all(nzchar(nm)) &&
      !anyDuplicated(nm)) {
    return(nm)
  }
  paste0("x", seq_len(d))
}

#' Von Mises-Fisher statistics over chunks
#'
#' Accumulates [vmf_stats()] over chunks of rows that arrive one at a time,
#' so that data larger than memory can be fitted: `chunks` is a list of
#' matrices, or a function that returns the next chunk on each call and
#' `NULL` when there are no more.
#'
#' @param chunks A list of matrices (or data frames), or a function of no
#'   arguments returning the next one, `NULL` at the end.
#' @param ... Passed to [vmf_stats()] for each chunk (`group`, `weights` and
#'   so on must then be columns of a data frame chunk).
#' @return A `vmf_stats` object.
#' @examples
#' lat <- quakes$lat * pi / 180
#' lon <- quakes$long * pi / 180
#' x <- cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
#' parts <- split.data.frame(x, rep(1:4, each = 250))
#' s <- vmf_stats_chunks(parts)
#' coef(vmf_fit(s))
#' @export
vmf_stats_chunks <- function(chunks, ...) {
  acc <- NULL
  if (is.function(chunks)) {
    repeat {
      ch <- chunks()
      if (is.null(ch)) break
      s <- vmf_stats(ch, ...)
      acc <- if (is.null(acc)) s else c(acc, s)
    }
  } else if (is.list(chunks) && !is.data.frame(chunks)) {
    for (ch in chunks) {
      s <- vmf_stats(ch, ...)
      acc <- if (is.null(acc)) s else c(acc, s)
    }
  } else {
    arg_error("'chunks' must be a list of chunks or a function returning them",
              sys.call())
  }
  if (is.null(acc)) arg_error("'chunks' held no chunk", sys.call())
  acc
}
