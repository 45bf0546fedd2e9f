# The rows of a vmf_mix() input: checks, missing rows, and the form the
# native E-step reads (dense column-major, or row-compressed for sparse).

is_sparse_rows <- function(x) inherits(x, "dgCMatrix")

# x as the E-step reads it; the input is dense or a dgCMatrix.
vmf_rows <- function(x) {
  if (is_sparse_rows(x)) {
    # The columns of the transpose are the rows: row-compressed storage of x,
    # made once per fit, of the size of the stored entries (not densified).
    xt <- Matrix::t(x)
    list(x = xt@x, rp = xt@p, ci = xt@i, dims = dim(x), sparse = TRUE)
  } else {
    list(x = x, rp = NULL, ci = NULL, dims = dim(x), sparse = FALSE)
  }
}

# Checks a matrix of directions and drops its missing rows; returns the kept
# rows, the positions of the dropped ones (an "omit" vector, or NULL) and
# the weights of the kept rows.
vmf_input <- function(x, weights, name = "x", threads = 1L, call) {
  sparse <- is_sparse_rows(x)
  if (!sparse && !(is.matrix(x) && is_numberish(x))) {
    if (inherits(x, "Matrix")) {
      arg_error(sprintf(
        "'%s' must be a dense matrix or a dgCMatrix, not %s: convert it with methods::as(%s, \"CsparseMatrix\")",
        name, class(x)[1L], name), call)
    }
    arg_error(sprintf(
      "'%s' must be a matrix with one unit vector per row, not %s%s", name,
      if (is.null(dim(x))) describe_type(x) else class(x)[1L],
      if (is.null(dim(x)) && is_numberish(x))
        sprintf(" (for one direction use matrix(%s, nrow = 1))", name) else ""),
      call)
  }
  d <- ncol(x)
  if (d < 2L) {
    arg_error(sprintf(
      "'%s' must have at least 2 columns (directions in d >= 2 dimensions), not %d; for angles use vm_mix()",
      name, d), call)
  }
  n <- nrow(x)
  weights <- check_weights(weights, n, call = call)
  if (sparse) {
    bad <- is.na(x@x)
    na_rows <- if (any(bad)) sort(unique(x@i[bad] + 1L)) else integer(0)
    len2 <- NULL
  } else {
    if (!is.double(x)) storage.mode(x) <- "double"
    # One native pass: each row's squared length, NaN where it has a missing
    # value, Inf where an infinite one.
    len2 <- native_vmf_row_norms(x, NULL, NULL, dim(x), threads)
    na_rows <- which(is.na(len2))
  }
  omitted <- NULL
  if (length(na_rows)) {
    omitted <- structure(na_rows, class = "omit")
    x <- x[-na_rows, , drop = FALSE]
    if (!is.null(weights)) weights <- weights[-na_rows]
    if (!is.null(len2)) len2 <- len2[-na_rows]
  }
  if (!is.null(weights) && any(weights == 0)) {
    keep <- weights > 0
    x <- x[keep, , drop = FALSE]
    weights <- weights[keep]
    if (!is.null(len2)) len2 <- len2[keep]
  }
  if (nrow(x) == 0L) {
    arg_error(sprintf("'%s' holds no complete rows (with positive weight)", name),
              call)
  }
  if (sparse) {
    if (any(!is.finite(x@x))) infinite_error(name, call)
    len2 <- Matrix::rowSums(x^2)
  } else if (any(len2 == Inf)) {
    infinite_error(name, call)
  }
  zero <- which(len2 == 0)
  if (length(zero)) {
    arg_error(sprintf(
      "'%s' has %d all-zero row%s (the first is row %d of the complete rows): a zero vector has no direction; drop %s",
      name, length(zero), if (length(zero) == 1L) "" else "s", zero[1L],
      if (length(zero) == 1L) "it" else "them"), call)
  }
  off <- which(abs(sqrt(len2) - 1) > 1e-8)
  if (length(off)) {
    arg_error(sprintf(
      "'%s' must hold unit vectors (length 1 to 1e-8), but row %d has length %s; normalise the rows first, e.g. %s / sqrt(rowSums(%s^2))",
      name, off[1L], format(sqrt(len2[off[1L]]), digits = 6L), name, name),
      call)
  }
  list(x = x, weights = weights, omitted = omitted)
}

# The number of distinct rows, or at least `enough` of them when there are
# that many: rows are compared through two fixed projections (distinct
# projections mean distinct rows; equal ones of distinct rows would need a
# coincidence of both), on heads of growing length first.
count_distinct_rows <- function(x, enough) {
  d <- ncol(x)
  proj <- cbind(sin(seq_len(d) * 1.2345 + 0.5), cos(seq_len(d) * 2.7183 + 0.25))
  distinct <- function(rows) {
    s <- as.matrix(rows %*% proj)
    sum(!duplicated(s))
  }
  for (head_n in c(1e3, 1e5)) {
    if (head_n >= nrow(x)) break
    dd <- distinct(x[seq_len(head_n), , drop = FALSE])
    if (dd >= max(enough, 2L)) return(dd)
  }
  distinct(x)
}
