# How the package raises its argument errors: one function, with the call
# set to the exported function the user called (checks pass it down as
# `call`), so the message reads as that function's own.

arg_error <- function(msg, call) {
  stop(simpleError(msg, call = call))
}

describe_type <- function(x) {
  if (is.null(x)) "NULL" else class(x)[1L]
}

# Rules on the angles themselves, shared by the fits and the tests.
infinite_error <- function(name, call) {
  arg_error(sprintf("'%s' must not hold infinite values", name), call)
}

one_angle_error <- function(name, call) {
  arg_error(sprintf(
    "'%s' holds only one distinct angle: the concentration is infinite", name),
    call)
}

too_few_error <- function(name, n, at_least, call) {
  arg_error(sprintf("'%s' must hold at least %d non-missing angle%s, not %.0f",
                    name, at_least, if (at_least == 1) "" else "s", n), call)
}

na_left_error <- function(name, call) {
  arg_error(sprintf("'%s' has missing values that 'na.action' did not remove",
                    name), call)
}
