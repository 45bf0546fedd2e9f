# How the package raises its argument errors: one function, with the call
# set to the exported function the user called (checks pass it down as
# `call`), so the message reads as that function's own.

arg_error <- function(msg, call) {
  stop(simpleError(msg, call = call))
}

describe_type <- function(x) {
  if (is.null(x)) "NULL" else class(x)[1L]
}
