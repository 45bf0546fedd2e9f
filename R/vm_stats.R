#' Sufficient statistics of von Mises samples
#'
#' The von Mises fit needs only three numbers per sample: the count (or sum
#' of weights) \eqn{n}{n}, \eqn{C = \sum w \cos y}{C = sum w cos y} and
#' \eqn{S = \sum w \sin y}{S = sum w sin y}. `vm_stats()` computes them, per
#' group if asked, wherever the data lives: in a numeric vector, a data
#' frame, or a database table (see [vm_stats.tbl_lazy()]), and over chunks or
#' files ([vm_stats_chunks()]). Statistics of separate chunks combine exactly
#' with `c()` or `+`, so a fit can be updated as new data arrive, and
#' [vm_fit()] fits them directly.
#'
#' Besides \eqn{n, C, S}{n, C, S} each sample keeps a reference direction
#' `ref` (its mean direction) and the dispersion about it,
#' \eqn{D = \sum w \, 2\sin^2((y - \mathrm{ref})/2)}{D = sum w 2
#' sin^2((y - ref) / 2)}, which equals \eqn{n(1 - \bar R)}{n (1 - Rbar)} at
#' the mean direction. For a sample whose \eqn{\bar R}{Rbar} is within 1e-6
#' of 1 (for a database table, 1e-8: see [vm_stats.tbl_lazy()]) it is summed
#' from the angles, in a second pass over those groups only, so that \eqn{1 - \bar R}{1 - Rbar}, and with it the concentration,
#' stays accurate where \eqn{\sqrt{C^2 + S^2}/n}{sqrt(C^2 + S^2) / n}
#' rounds to 1. When statistics are combined, each dispersion is moved to
#' the combined mean direction by an exact identity.
#'
#' Missing angles (`NA`, `NaN`) are dropped, as [stats::na.omit()] does, and
#' counted per group in `n_missing`.
#'
#' @param x Angles in radians: a numeric vector, a data frame, or a lazy
#'   database table (`dplyr::tbl()`).
#' @param col For a data frame or a database table, the column of angles:
#'   a string or a bare name.
#' @param weights Frequency weights: a numeric vector as long as `x` (for a
#'   data frame, also the name of a column), non-negative and not `NA`,
#'   whose total does not overflow a double.
#' @param group Grouping: for a vector, a vector as long as `x` (each
#'   distinct value is a group, `NA` among them); for a data frame, the names
#'   of grouping columns (by default those of a `dplyr::group_by()`).
#' @param threads Number of threads for the native pass.
#' @param units Units of the angles, `"radians"` (the default), `"degrees"`
#'   or `"hours"`; a `circular` object is read in its own conventions (see
#'   [vanomir-units]). The statistics themselves are kept in radians
#'   counter-clockwise from 0, and fits from them report `mu` in the data's
#'   units. Statistics in different units do not combine.
#' @param moments If `TRUE`, the statistics also keep the sums of the second
#'   trigonometric moment, \eqn{C_2 = \sum w\cos 2y}{C2 = sum w cos 2y} and
#'   \eqn{S_2 = \sum w\sin 2y}{S2 = sum w sin 2y}, from the same native
#'   pass, for [circ_disp()] and [circ_moments()]. They combine exactly, as
#'   the others do (statistics with and without them combine into ones
#'   without).
#' @param ... Further arguments for the methods.
#' @return An object of class `vm_stats`: a list with `keys` (`NULL`, or a
#'   data frame of the group values: a column `group` for a vector, the
#'   grouping columns under their own names for a data frame or table) and
#'   numeric vectors with one element per group: `n`, `C`, `S`, `ref`,
#'   `disp` and `n_missing` (and `C2`, `S2` with `moments`). Methods: `print()`, `format()`,
#'   `as.data.frame()`, `c()`, `+` and [vm_fit()].
#' @seealso [vm_fit()], [vm_stats_chunks()], [vm_stats.tbl_lazy()].
#' @examples
#' s <- vm_stats(wind)
#' s
#' vm_fit(s)
#'
#' # Per group, in one pass.
#' g <- rep(c("night", "day"), length.out = length(wind))
#' vm_stats(wind, group = g)
#'
#' # Online updating: a running wind-direction monitor keeps only the
#' # statistics and adds each new batch of readings to them.
#' monitor <- vm_stats(wind[1:100])
#' for (batch in split(wind[101:310], rep(1:3, length.out = 210))) {
#'   monitor <- monitor + vm_stats(batch)
#'   print(coef(vm_fit(monitor)))
#' }
#' all.equal(coef(vm_fit(monitor)), coef(vm_fit(wind)))
#' @export
vm_stats <- function(x, col = NULL, weights = NULL, group = NULL,
                     threads = getOption("vanomir.threads", 1L),
                     units = c("radians", "degrees", "hours"), ...) {
  UseMethod("vm_stats")
}

#' @rdname vm_stats
#' @export
vm_stats.default <- function(x, col = NULL, weights = NULL, group = NULL,
                             threads = getOption("vanomir.threads", 1L),
                             units = c("radians", "degrees", "hours"),
                             moments = FALSE, ...) {
  call <- sys.call()
  if (!is.null(col)) {
    arg_error("'col' is for data frames and database tables only", call)
  }
  moments <- check_true_false(moments, "moments", call)
  stats_of_numeric(x, weights, group, threads, units, missing(units), "x",
                   call, moments = moments)
}

#' @rdname vm_stats
#' @export
vm_stats.data.frame <- function(x, col = NULL, weights = NULL, group = NULL,
                                threads = getOption("vanomir.threads", 1L),
                                units = c("radians", "degrees", "hours"),
                                moments = FALSE, ...) {
  call <- sys.call()
  col <- column_name(substitute(col), names(x), parent.frame(), "col", call)
  wname <- column_name(substitute(weights), names(x), parent.frame(),
                       "weights", call, allow_vector = TRUE)
  moments <- check_true_false(moments, "moments", call)
  stats_of_df(x, col, wname, group, threads, units, missing(units), call,
              moments = moments)
}

# Angles in `units` (or a circular object's own conventions) to statistics.
stats_of_numeric <- function(x, weights, group, threads, units, missing_units,
                             name, call, moments = FALSE) {
  check_numeric(x, name, call)
  threads <- check_threads(threads, call)
  # The resultant pass by integer codes (or ungrouped) reads the angles as
  # they are and finds their range for the degrees warning; the passes by
  # group values and with moments leave that to R.
  one <- is.null(group)
  ang <- angles_in(x, units, missing_units, warn = TRUE, name = name,
                   call = call, defer_degrees = TRUE, keep = one)
  weights <- check_stats_weights(weights, length(ang$x), call)
  grp <- group_index(group, length(ang$x), call)
  native_range <- !moments && is.null(grp$values)
  if (!native_range && isTRUE(ang$check_degrees) && looks_like_degrees(x)) {
    degrees_warning(name, call)
  }
  s <- stats_of_vector(ang$x, weights, grp, threads, name, call,
                       warn = if (native_range) function(st) warn_if_degrees(ang, st, name, call),
                       moments = moments)
  s$conventions <- ang$conv
  s
}

# `col` is a column name; `weights` a column name, NULL or list(vector).
stats_of_df <- function(x, col, weights, group, threads, units = "radians",
                        missing_units = FALSE, call, moments = FALSE) {
  check_columns(col, NULL, names(x), call)
  y <- x[[col]]
  check_numeric_column(y, col, call)
  if (is.character(weights)) weights <- x[[weights]]
  if (is.list(weights)) weights <- weights[[1L]]
  if (is.null(group) && inherits(x, "grouped_df")) {
    group <- setdiff(names(attr(x, "groups")), ".rows")
  }
  if (!is.null(group)) {
    check_columns(col, group, names(x), call)
    group <- as.data.frame(unclass(x)[group], stringsAsFactors = FALSE,
                           optional = TRUE)
  }
  stats_of_numeric(y, weights, group, threads, units, missing_units, col,
                   call, moments = moments)
}

# The column arguments of a data frame or a database table with columns
# `cols`: `col` names the angles, `group` (NULL or strings) grouping columns.
check_columns <- function(col, group, cols, call) {
  if (is.null(col)) arg_error("'col' must name the column of angles", call)
  if (!is.null(group) &&
      (!is.character(group) || anyNA(group) || !all(group %in% cols))) {
    arg_error("'group' must name columns of 'x'", call)
  }
}

check_numeric_column <- function(v, col, call) {
  if (!is_numberish(v)) {
    arg_error(sprintf("column '%s' must be numeric, not %s", col,
                      describe_type(v)), call)
  }
}

# The column named by `expr` (a string, or a bare name): NULL when NULL;
# with `allow_vector`, anything that is not a column name is returned as its
# value instead.
column_name <- function(expr, cols, env, what, call, allow_vector = FALSE) {
  if (is.null(expr)) return(NULL)
  if (is.name(expr)) {
    nm <- as.character(expr)
    if (nm %in% cols) return(nm)
  }
  val <- eval(expr, env)
  if (is.null(val)) return(NULL)
  if (is.character(val) && length(val) == 1L && !is.na(val)) {
    if (!val %in% cols) {
      arg_error(sprintf("'%s': there is no column '%s'", what, val), call)
    }
    return(val)
  }
  if (allow_vector) return(list(val))
  arg_error(sprintf("'%s' must be a column name (a string or a bare name)",
                    what), call)
}

# A vector of weights, or list(vector) as column_name() gives it, checked
# (its values in the native pass).
check_stats_weights <- function(weights, n, call) {
  if (is.list(weights) && !is.data.frame(weights)) weights <- weights[[1L]]
  check_weights(weights, n, values = FALSE, call = call)
}

# Integer group codes 1..ngroups for a grouping vector or a data frame of
# grouping columns, and the group values as a data frame (one row per code).
# A plain double vector is kept as it is, with its sorted distinct `values`
# (group g is values[g]), for the passes that group by value.
group_index <- function(group, n, call) {
  if (is.null(group)) return(NULL)
  if (is.data.frame(group)) {
    if (nrow(group) != n) {
      arg_error(sprintf("'group' must have %d rows, not %d", n, nrow(group)),
                call)
    }
    if (ncol(group) == 1L) {
      g <- group_index(group[[1L]], n, call)
      names(g$keys) <- names(group)
      return(g)
    }
    key <- row_keys(group)
    first <- which(!duplicated(key))
    keys <- group[first, , drop = FALSE]
    ord <- do.call(order, unname(as.list(keys)))
    keys <- keys[ord, , drop = FALSE]
    rownames(keys) <- NULL
    code <- match(key, key[first][ord])
    return(list(code = code, ngroups = nrow(keys), keys = keys))
  }
  if (!is.atomic(group) || length(group) != n) {
    arg_error(sprintf("'group' must be a vector of length %d", n), call)
  }
  if (is.integer(group) && !is.factor(group) && n > 0L) {
    # Integer codes over a modest range index the groups directly: no
    # matching, and no copy at all when they start at 1.
    rng <- native_int_range(group)
    if (!anyNA(rng) && as.double(rng[2L]) - rng[1L] < max(1e6, n)) {
      code <- if (rng[1L] == 1L) group else group - (rng[1L] - 1L)
      return(list(code = code, ngroups = rng[2L] - rng[1L] + 1L,
                  keys = data.frame(group = seq(rng[1L], rng[2L])),
                  drop_empty = TRUE))
    }
  }
  if (is.double(group) && is.null(attributes(group)) && n > 0L) {
    # Grouped by the values themselves in the native passes: no codes as
    # long as the data, and no unique() or match() over it.
    values <- native_group_keys(group)
    return(list(code = group, ngroups = length(values), values = values,
                keys = data.frame(group = values)))
  }
  if (is.factor(group)) {
    lev <- levels(group)
    # The factor's own codes, read in place (a copy only to give NA a code).
    code <- group
    values <- factor(lev, levels = lev)
    if (anyNA(code)) {
      code <- as.integer(group)
      values <- factor(c(lev, NA), levels = lev)
      code[is.na(code)] <- length(lev) + 1L
    }
  } else {
    values <- sort(unique(group), na.last = TRUE)
    code <- match(group, values)
  }
  list(code = code, ngroups = length(values),
       keys = data.frame(group = values, stringsAsFactors = FALSE),
       drop_empty = is.factor(group))
}

# A string per value that tells distinct values apart (doubles in full).
key_string <- function(v) {
  if (is.double(v)) sprintf("%.17g", v) else as.character(v)
}

# One string per row of a data frame of group values, telling distinct rows
# apart: the keys by which groups are matched.
row_keys <- function(df) {
  do.call(paste, c(lapply(df, key_string), sep = "\r"))
}

# `name` is the angles' name in errors.
stats_of_vector <- function(y, weights, grp, threads, name, call, warn = NULL,
                            moments = FALSE) {
  code <- grp$code
  ng <- if (is.null(grp)) 1L else grp$ngroups
  keyed <- !is.null(grp$values)
  # A warn comes only with the resultant pass by codes (which finds the range).
  r <- if (moments) {
    # The resultant pass that also sums cos 2y and sin 2y, by codes.
    mc <- if (keyed) match(code, grp$values) else code
    m <- moment_sums(y, weights, mc, ng, threads, name, call, warn = warn)
    if (keyed) keyed <- FALSE
    code <- mc
    m
  } else if (keyed) {
    vm_resultant_keyed(y, weights, code, grp$values, threads, call)
  } else {
    vm_resultant(y, weights = weights, group = code, ngroups = ng,
                 threads = threads, call = call, warn = warn)
  }
  if (!all(is.finite(r$n) & is.finite(r$C) & is.finite(r$S))) {
    if (any(is.infinite(y))) infinite_error(name, call)
    # A total weight past the largest double cannot be kept (n, and with it
    # the standard errors and the log-likelihood, would be infinite), so
    # the weights are not silently rescaled.
    arg_error("'weights' are too large: the sums overflow", call)
  }
  ref <- atan2(r$S, r$C)
  # |(C, S)| without underflow of the squares (weights near 1e-300).
  m <- pmax(abs(r$C), abs(r$S))
  res <- ifelse(m > 0, m * sqrt((r$C / m)^2 + (r$S / m)^2), 0)
  disp <- pmax(r$n - res, 0)
  redo <- r$n > 0 & disp < second_pass_below * r$n
  if (any(redo)) {
    d <- if (keyed) {
      vm_dispersion_keyed(y, ref, weights, code, grp$values, threads)
    } else {
      vm_dispersion(y, ref, weights = weights, group = code, ngroups = ng,
                    threads = threads)
    }
    disp[redo] <- d[redo]
  }
  # One angle (however heavy) has no dispersion, whatever the rounding of
  # its reference direction.
  disp[!r$distinct] <- 0
  s <- new_vm_stats(grp$keys, r$n, r$C, r$S, ref, disp, r$n_missing)
  if (moments) {
    s$C2 <- r$C2
    s$S2 <- r$S2
  }
  s$distinct <- r$distinct
  s$weighted <- !is.null(weights)
  if (isTRUE(grp$drop_empty)) {
    # Factor levels or codes without a single row are not groups of the data.
    s <- stats_subset(s, s$n > 0 | s$n_missing > 0)
  }
  s
}

new_vm_stats <- function(keys, n, C, S, ref, disp, n_missing,
                         conventions = plain_conv("radians")) {
  structure(list(keys = keys, n = as.double(n), C = as.double(C),
                 S = as.double(S), ref = as.double(ref),
                 disp = as.double(disp), n_missing = as.double(n_missing),
                 conventions = conventions),
            class = "vm_stats")
}

stats_distinct <- function(s) {
  if (is.null(s$distinct)) s$disp > 0 else s$distinct
}

stats_fields <- c("n", "C", "S", "ref", "disp", "n_missing")

stats_subset <- function(s, i) {
  for (f in c(stats_fields, "distinct", "C2", "S2")) {
    if (!is.null(s[[f]])) s[[f]] <- s[[f]][i]
  }
  if (!is.null(s$keys)) {
    s$keys <- s$keys[i, , drop = FALSE]
    rownames(s$keys) <- NULL
  }
  s
}

# The dispersion about `to`, from the one about `from`: the difference of
# sum w (1 - cos(y - r)) between the two directions, written so that nothing
# cancels when the directions are close.
shift_disp <- function(disp, from, to, C, S) {
  m <- (from + to) / 2
  out <- disp + 2 * sin((from - to) / 2) * (S * cos(m) - C * sin(m))
  pmax(out, 0)
}

# The groups of two sets of statistics as one: the union of their keys in
# order, and where each set's rows go in it (ungrouped: one row for both).
align_keys <- function(ka_df, kb_df) {
  if (is.null(ka_df) != is.null(kb_df)) {
    stop("cannot combine grouped and ungrouped statistics", call. = FALSE)
  }
  if (is.null(ka_df)) return(list(keys = NULL, ia = 1L, ib = 1L, ng = 1L))
  if (!identical(names(ka_df), names(kb_df))) {
    stop("cannot combine statistics grouped by different columns",
         call. = FALSE)
  }
  ka <- row_keys(ka_df)
  kb <- row_keys(kb_df)
  new <- which(!kb %in% ka)
  keys <- rbind(ka_df, kb_df[new, , drop = FALSE])
  all_k <- c(ka, kb[new])
  ord <- do.call(order, unname(as.list(keys)))
  keys <- keys[ord, , drop = FALSE]
  rownames(keys) <- NULL
  all_k <- all_k[ord]
  list(keys = keys, ia = match(ka, all_k), ib = match(kb, all_k),
       ng = length(all_k))
}

combine_stats <- function(a, b) {
  ca <- conventions_of(a)
  cb <- conventions_of(b)
  fields <- c("units", "zero", "rotation", "axial")
  if (!identical(ca[fields], cb[fields])) {
    stop(sprintf("cannot combine statistics of angles in %s with ones in %s",
                 ca$units, cb$units), call. = FALSE)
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
  n <- add("n")
  C <- add("C")
  S <- add("S")
  ref <- atan2(S, C)
  disp <- numeric(ng)
  disp[ia] <- shift_disp(a$disp, a$ref, ref[ia], a$C, a$S)
  disp[ib] <- disp[ib] + shift_disp(b$disp, b$ref, ref[ib], b$C, b$S)
  # Two distinct angles: in either part, or one angle in each part, apart by
  # more than the rounding of their reference directions.
  da <- db <- rep(FALSE, ng)
  ra <- rb <- rep(NA_real_, ng)
  da[ia] <- stats_distinct(a)
  db[ib] <- stats_distinct(b)
  ra[ia] <- ifelse(a$n > 0, a$ref, NA)
  rb[ib] <- ifelse(b$n > 0, b$ref, NA)
  apart <- abs(atan2(sin(ra - rb), cos(ra - rb))) > 8 * .Machine$double.eps
  distinct <- da | db | (!is.na(apart) & apart)
  disp[!distinct] <- 0
  out <- new_vm_stats(keys, n, C, S, ref, disp, add("n_missing"), ca)
  if (!is.null(a$C2) && !is.null(b$C2)) {
    out$C2 <- add("C2")
    out$S2 <- add("S2")
  }
  out$distinct <- distinct
  out$weighted <- isTRUE(a$weighted) || isTRUE(b$weighted)
  out
}

#' @rdname vm_stats
#' @export
c.vm_stats <- function(...) {
  parts <- list(...)
  ok <- vapply(parts, inherits, logical(1), "vm_stats")
  if (!all(ok)) stop("only vm_stats objects can be combined", call. = FALSE)
  Reduce(combine_stats, parts)
}

#' @rdname vm_stats
#' @param e1,e2 `vm_stats` objects.
#' @export
`+.vm_stats` <- function(e1, e2) {
  if (missing(e2)) return(e1)
  c.vm_stats(e1, e2)
}

#' @rdname vm_stats
#' @param row.names,optional Not used.
#' @export
as.data.frame.vm_stats <- function(x, row.names = NULL, optional = FALSE,
                                   ...) {
  vals <- data.frame(unclass(x)[c(stats_fields,
                                  if (!is.null(x$C2)) c("C2", "S2"))])
  if (is.null(x$keys)) vals else cbind(x$keys, vals)
}

#' @rdname vm_stats
#' @param digits Significant digits.
#' @export
format.vm_stats <- function(x, digits = NULL, ...) {
  digits <- check_digits(digits)
  df <- as.data.frame(x)
  for (f in intersect(c("C", "S", "ref", "disp", "C2", "S2"), names(df))) {
    df[[f]] <- format(df[[f]], digits = digits)
  }
  df
}

#' @rdname vm_stats
#' @param n Number of groups to print (`Inf` for all).
#' @export
print.vm_stats <- function(x, digits = NULL, n = 10L, ...) {
  if (!identical(n, Inf)) n <- check_whole(n, "n", 0L)
  ng <- length(x$n)
  miss <- sum(x$n_missing)
  conv <- conventions_of(x)
  cat(sprintf("von Mises sufficient statistics: %s%s angles%s%s\n",
              if (is.null(x$keys)) "" else
                sprintf("%d group%s, ", ng, if (ng == 1L) "" else "s"),
              format(sum(x$n)),
              if (conv$units != "radians" || conv$circular) {
                sprintf(" %s (statistics in radians)", describe_conv(conv))
              } else "",
              if (miss > 0) sprintf(" (%s missing dropped)", format(miss))
              else ""))
  df <- format(x, digits = digits)
  shown <- utils::head(df, n)
  print(shown, row.names = FALSE)
  if (ng > nrow(shown)) cat(sprintf("... and %d more groups\n",
                                    ng - nrow(shown)))
  invisible(x)
}
