# Every .Call routine with a set of ordinary arguments, for the tests that
# drive all of them alike (the bad-input sweep, the gctorture run). `kinds`
# says how each argument is read: "num" through REAL, "int" through INTEGER,
# "any" not at all. `shape` gives the documented result shape for a call:
# the result's length, or its dimensions for a matrix.

# A flag is true when its first element is nonzero or NA.
flag_true <- function(x) is.na(x[1]) || x[1] != 0

call_routines <- list(
  Ginv = list(
    args = list(rho = c(0.2, 0.5, 0.9), alpha = c(0.5, 0, 2),
                beta = c(1.5, 2, 0.8)),
    kinds = c("num", "num", "num"),
    shape = function(a) length(a[[1]])),
  Rinv_lower_Amos_bound = list(
    args = list(rho = c(0.2, 0.5, 0.9), nu = c(0, 0, 1.5)),
    kinds = c("num", "num"),
    shape = function(a) length(a[[1]])),
  Rinv_upper_Amos_bound = list(
    args = list(rho = c(0.2, 0.5, 0.9), nu = c(0, 0, 1.5)),
    kinds = c("num", "num"),
    shape = function(a) length(a[[1]])),
  A_GCF = list(
    args = list(kappa = c(0.5, 2, 10), d = c(2, 3, 5)),
    kinds = c("num", "num"),
    shape = function(a) length(a[[1]])),
  Aprime_GCF = list(
    args = list(kappa = c(0.5, 2, 10), d = c(2, 3, 5), A = c(NA, 0.6, NA)),
    kinds = c("num", "num", "num"),
    shape = function(a) length(a[[1]])),
  solve_kappa_Newton_Fourier = list(
    args = list(rho = c(0.2, 0.5, 0.9), budget = 20L),
    kinds = c("num", "int"),
    shape = function(a) length(a[[1]])),
  circ_density = list(
    args = list(y = c(-1, 0.5, 2), theta = c(0.3, 0.7), ignored = 0,
                log_flag = 1L, sum_flag = 0L, n_threads = 2L),
    kinds = c("num", "num", "any", "int", "int", "int"),
    shape = function(a) if (flag_true(a[[5]])) 1L else length(a[[1]])),
  circ_score = list(
    args = list(y = c(-1, 0.5, 2), theta = c(0.3, 0.7), ignored = 0,
                sum_flag = 0L, n_threads = 2L),
    kinds = c("num", "num", "any", "int", "int"),
    shape = function(a) c(if (flag_true(a[[4]])) 1L else length(a[[1]]), 2L))
)

# The routines of the table above that the installed library registers.
registered_routines <- function() {
  reg <- names(getDLLRegisteredRoutines("vanomir")$.Call)
  intersect(names(call_routines), reg)
}

call_routine <- function(name, args) {
  do.call(.Call, c(list(name), unname(args), list(PACKAGE = "vanomir")))
}

# The bad-input sweep (test-sweep.R, run in child processes by
# sweep-child.R). Each argument in turn is replaced by each of these values.
sweep_values <- c("NULL", "character", "list", "retyped", "length0",
                  "length1", "NA", "NaN", "Inf", "-Inf", "1e308", "-1e308",
                  "long")

# The arguments of `entry` with `argument` replaced by the value coded
# `value`: "retyped" is integers where doubles are read and doubles where
# integers are; NA to -1e308 fill the ordinary argument's length, so that
# they test the value and not the length; "long" has 1e7 elements.
sweep_args <- function(entry, argument, value) {
  args <- entry$args
  b <- args[[argument]]
  int <- entry$kinds[match(argument, names(args))] == "int"
  n <- max(length(b), 1L)
  v <- switch(value,
    "NULL" = NULL,
    character = rep_len(as.character(b), n),
    list = as.list(rep_len(b, n)),
    retyped = if (int) as.double(b) else as.integer(b),
    length0 = b[0],
    length1 = b[1],
    "NA" = rep_len(if (int) NA_integer_ else NA_real_, n),
    "long" = rep_len(b, 1e7),
    rep_len(as.numeric(value), n))
  args[argument] <- list(v)
  args
}

# What the sweep calls: every registered .Call routine, and every exported
# R function that has an entry here. `available()` says whether the
# installed package has it; `output` is a regex that every line the call
# prints must match (the solver's one message, or nothing).
sweep_entries <- function() {
  no_output <- "^$"
  entries <- lapply(names(call_routines), function(name) {
    r <- call_routines[[name]]
    list(args = r$args, kinds = r$kinds, shape = r$shape,
         call = function(args) call_routine(name, args),
         available = function() name %in% registered_routines(),
         attributes_ok = function(res) {
           is.null(attributes(res)) ||
             identical(names(attributes(res)), "dim")
         },
         output = if (name == "solve_kappa_Newton_Fourier")
           "^(DAMN IT, no convergence!)?$" else no_output,
         draws_random = FALSE)
  })
  names(entries) <- names(call_routines)
  entries
}
