# The checks of vm_mix()'s arguments: starting values, components, control.

# Starting values given by the user: NULL for a number of starts, else a
# list of checked matrices (columns prop, mu, kappa), all with the same rows.
check_starts <- function(starts, call) {
  if (is.numeric(starts) && !is.matrix(starts)) return(NULL)
  sts <- if (is.matrix(starts)) list(starts) else starts
  bad <- function(msg) {
    arg_error(paste("'starts' must be a number of starts, a matrix of starting",
                    "values (columns prop, mu, kappa) or a list of them:", msg),
              call)
  }
  if (!is.list(sts) || !length(sts)) bad("not a number, matrix or list")
  out <- lapply(sts, function(m) {
    if (!is.matrix(m) || !is.numeric(m) ||
        !all(c("prop", "mu", "kappa") %in% colnames(m))) {
      bad("a start is not a matrix with columns prop, mu, kappa")
    }
    m <- m[, c("prop", "mu", "kappa"), drop = FALSE]
    if (anyNA(m) || any(!is.finite(m))) bad("values must be finite")
    if (any(m[, "prop"] <= 0) || abs(sum(m[, "prop"]) - 1) > 1e-8) {
      bad("'prop' must be > 0 and sum to 1")
    }
    if (any(m[, "kappa"] <= 0)) bad("'kappa' must be > 0")
    m
  })
  if (length(unique(vapply(out, nrow, 1L))) != 1L) {
    bad("every start must have the same number of components")
  }
  out
}

# Components asked for: whole numbers from 1 to 64, sorted, no repeats.
max_components <- 64L

# A number of starts: each is an EM run, and a thousand already pins the
# best optimum far beyond need; the bound is checked before anything is
# allocated per start.
max_starts <- 1000L

check_start_count <- function(starts, call) {
  n <- check_whole(starts, "starts", 1L, call)
  if (n > max_starts) {
    arg_error(sprintf("'starts' must be at most %d, not %s", max_starts,
                      format(starts)), call)
  }
  n
}

# A few of the values of x for a message, however long x is.
show_values <- function(x, few = 5L) {
  shown <- paste(format(x[seq_len(min(length(x), few))]), collapse = ", ")
  if (length(x) > few) {
    shown <- sprintf("%s, ... (%.0f values)", shown, length(x))
  }
  shown
}

check_components <- function(k, call) {
  ok <- is_numberish(k) && !is.logical(k) && length(k) >= 1L && !anyNA(k) &&
    all(is.finite(k)) && all(k == round(k)) && all(k >= 1) &&
    all(k <= max_components)
  if (!ok) {
    arg_error(sprintf(
      "'k' must be whole numbers from 1 to %d, not %s", max_components,
      if (is_numberish(k)) show_values(k) else describe_type(k)), call)
  }
  sort(unique(as.integer(k)))
}

mix_control <- function(control, call) {
  defaults <- list(maxit = 1000L, tol = 1e-10, tol_par = 1e-6, tol_start = 1e-6,
                   screen = 1e5, kappa_max = 1e5, min_size = 1,
                   posterior = FALSE)
  if (!is.list(control)) arg_error("'control' must be a list", call)
  extra <- setdiff(names(control), names(defaults))
  if (length(control) && (is.null(names(control)) || any(!nzchar(names(control))))) {
    arg_error("'control' must be a named list", call)
  }
  if (length(extra)) {
    arg_error(sprintf("'control' has unknown settings: %s",
                      paste(extra, collapse = ", ")), call)
  }
  ctrl <- utils::modifyList(defaults, control)
  ctrl$maxit <- check_whole(ctrl$maxit, "control$maxit", 1L, call)
  if (!identical(ctrl$screen, Inf)) {
    ctrl$screen <- check_whole(ctrl$screen, "control$screen", 100L, call)
  }
  for (nm in c("tol", "tol_par", "tol_start", "kappa_max", "min_size")) {
    check_number(ctrl[[nm]], paste0("control$", nm), lower = 0, call = call)
  }
  if (ctrl$kappa_max <= 0) {
    arg_error("'control$kappa_max' must be > 0", call)
  }
  check_true_false(ctrl$posterior, "control$posterior", call)
  ctrl
}

# The number of distinct angles on the circle, or a lower bound that is at
# least `enough` when there are that many: a long vector is not hashed whole
# when its head already holds enough distinct angles.
count_distinct <- function(y, enough) {
  # Angles a whole turn apart are the same angle. Heads of growing length:
  # most data have enough distinct angles among their first few.
  for (head_n in c(1e3, 1e5)) {
    if (head_n >= length(y)) break
    d <- length(unique(canonical_mu(y[seq_len(head_n)])))
    if (d >= max(enough, 2L)) return(d)
  }
  length(unique(canonical_mu(y)))
}
