# Argument checks shared by the exported functions. Each stops with a message
# that names the argument, reported as an error in the exported function that
# called the check (not in the check itself).

# Numeric in meaning: double, integer or logical (coerced to double later).
is_numberish <- function(x) {
  is.numeric(x) || is.logical(x)
}

check_numeric <- function(x, name, call = sys.call(-1L)) {
  if (!is_numberish(x)) {
    arg_error(sprintf("'%s' must be numeric, not %s", name, describe_type(x)),
              call)
  }
  invisible(x)
}

# A numeric vector whose non-missing values lie at or above `lower` (strictly
# above when `strict`) and at or below `upper`.
check_range <- function(x, name, lower = -Inf, upper = Inf, strict = FALSE,
                        call = sys.call(-1L)) {
  check_numeric(x, name, call)
  # na.rm instead of dropping the NAs first: no copy of a long vector.
  bad_low <- if (strict) {
    any(x <= lower, na.rm = TRUE)
  } else {
    any(x < lower, na.rm = TRUE)
  }
  if (bad_low || any(x > upper, na.rm = TRUE)) {
    what <- if (is.finite(upper)) {
      sprintf("in [%s, %s]", format(lower), format(upper))
    } else if (strict) {
      sprintf("> %s", format(lower))
    } else {
      sprintf(">= %s", format(lower))
    }
    arg_error(sprintf("'%s' must be %s (NA allowed)", name, what), call)
  }
  invisible(x)
}

# One finite number, optionally bounded below.
check_number <- function(x, name, lower = -Inf, call = sys.call(-1L)) {
  check_numeric(x, name, call)
  if (length(x) != 1L) {
    arg_error(sprintf("'%s' must be a single number, not of length %d",
                      name, length(x)), call)
  }
  if (!is.finite(x)) {
    arg_error(sprintf("'%s' must be finite, not %s", name, format(x)), call)
  }
  if (x < lower) {
    arg_error(sprintf("'%s' must be >= %s, not %s", name, format(lower),
                      format(x)), call)
  }
  invisible(x)
}

# A single whole number >= `lower`, returned as an integer (values above the
# integer range are capped there).
check_whole <- function(x, name, lower, call = sys.call(-1L)) {
  if (!is_numberish(x) || is.logical(x) || length(x) != 1L || is.na(x) ||
      !is.finite(x) || x != round(x) || x < lower) {
    shown <- if (is_numberish(x) && length(x) == 1L) format(x)
             else if (is_numberish(x)) sprintf("of length %d", length(x))
             else describe_type(x)
    arg_error(sprintf("'%s' must be a single whole number >= %d, not %s",
                      name, lower, shown), call)
  }
  as.integer(min(x, .Machine$integer.max))
}

# Significant digits for print methods: NULL for the default, else a whole
# number that format() accepts.
check_digits <- function(digits, call = sys.call(-1L)) {
  if (is.null(digits)) return(max(3L, getOption("digits") - 3L))
  if (!is_numberish(digits) || is.logical(digits) || length(digits) != 1L ||
      !is.finite(digits) || digits != round(digits) || digits < 1 ||
      digits > 22) {
    arg_error("'digits' must be NULL or a single whole number from 1 to 22",
              call)
  }
  as.integer(digits)
}

check_threads <- function(threads, call = sys.call(-1L)) {
  # The usual value (a plain integer, as the option's default) as it is:
  # what check_whole() would return for it, at a fraction of its cost.
  if (is.integer(threads) && length(threads) == 1L && !is.na(threads) &&
      threads >= 1L && is.null(attributes(threads))) {
    return(threads)
  }
  check_whole(threads, "threads", 1L, call)
}

check_true_false <- function(x, name, call = sys.call(-1L)) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    arg_error(sprintf("'%s' must be TRUE or FALSE", name), call)
  }
  invisible(x)
}

# One of `choices` (by default those in the default of the calling
# function's argument `name`), partially matched, as match.arg() does; the
# whole default vector means its first element. The error names the
# argument and, for a string, what was given.
check_choice <- function(x, name, choices = NULL, call = sys.call(-1L)) {
  if (is.null(choices)) choices <- eval(formals(sys.function(-1L))[[name]])
  if (identical(x, choices)) return(choices[1L])
  if (!is.character(x) || length(x) != 1L || is.na(x) ||
      is.na(i <- pmatch(x, choices))) {
    given <- if (is.character(x) && length(x) == 1L && !is.na(x)) {
      sprintf(", not \"%s\"", x)
    } else ""
    arg_error(sprintf("'%s' must be one of %s%s", name,
                      paste0("\"", choices, "\"", collapse = ", "), given),
              call)
  }
  choices[i]
}

# Frequency weights: NULL, or a numeric vector with one value per angle (n
# of them), each finite and >= 0. With `values = FALSE` the values are left
# to the native resultant pass, which checks them without a copy of a long
# vector and reports them by weights_error().
check_weights <- function(weights, n, values = TRUE, call = sys.call(-1L)) {
  if (is.null(weights)) return(NULL)
  check_numeric(weights, "weights", call)
  if (length(weights) != n) {
    arg_error(sprintf("'weights' must have one value per angle (%.0f), not %.0f",
                      n, length(weights)), call)
  }
  if (values) {
    weights <- as.double(weights)
    if (anyNA(weights) || any(!is.finite(weights)) || any(weights < 0)) {
      weights_error(call)
    }
  }
  weights
}

weights_error <- function(call) {
  arg_error("'weights' must be finite and >= 0, with no NA", call)
}

# `na.action` as in the model functions of stats: a function, or the name
# of one, looked up from `env` (the caller's frame).
check_na_action <- function(na.action, env, call = sys.call(-1L)) {
  if (is.character(na.action) && length(na.action) == 1L && !is.na(na.action)) {
    name <- na.action
    na.action <- get0(name, envir = env, mode = "function")
    if (is.null(na.action)) {
      arg_error(sprintf(
        "'na.action' must be a function or the name of one: there is no function \"%s\"",
        name), call)
    }
  }
  if (!is.function(na.action)) {
    arg_error("'na.action' must be a function or the name of one", call)
  }
  na.action
}
