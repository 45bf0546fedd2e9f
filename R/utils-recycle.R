# Recycling of vectorised arguments, as R's arithmetic does it, and the
# missing values that pass through.

# Recycle numeric vectors to a common length, as R's arithmetic does
# (length 0 if any is empty; a warning when lengths are not multiples).
recycle_args <- function(args, call = sys.call(-1L)) {
  n <- recycled_n(args, warn = TRUE, call = call)
  lapply(args, function(a) {
    a <- as.double(a)
    if (length(a) == n) a else rep_len(a, n)
  })
}

# The common length of `args` (0 if any is empty); with `warn`, R's warning,
# raised in `call`, when the lengths are not multiples of one another.
recycled_n <- function(args, warn = FALSE, call = NULL) {
  lens <- lengths(args)
  n <- if (any(lens == 0L)) 0L else max(lens)
  if (warn && n > 0L && any(n %% lens != 0L)) {
    warning(simpleWarning(
      "longer argument length is not a multiple of shorter argument length",
      call = call))
  }
  n
}

# Keep base R's distinction: NA in, NA out; NaN in, NaN out.
restore_na <- function(out, x) {
  miss <- is.na(x)
  if (any(miss)) out[miss] <- x[miss]
  out
}
