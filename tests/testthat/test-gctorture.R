# Runs every .Call routine with gctorture on, so that R collects garbage at
# every allocation: an object that a routine failed to protect would be
# collected and its memory reused before the routine is done with it. Slow,
# so it runs only when VANOMIR_GCTORTURE is set (make check-memory sets it).

test_that("every .Call routine gives the same results under gctorture", {
  skip_if_not(nzchar(Sys.getenv("VANOMIR_GCTORTURE")), "VANOMIR_GCTORTURE is not set")
  names <- registered_routines()
  expect_true(all(c("circ_density", "circ_score") %in% names))
  # Each routine with its ordinary arguments, and the kernels in every
  # combination of the flags, per observation and summed.
  cases <- list()
  for (name in names) {
    a <- call_routines[[name]]$args
    # 40 elements: every argument read at each index of the first grows
    # with it, but where the arguments' shapes must agree otherwise (a
    # matrix, group sizes that sum to a length), which keep their own.
    if (!isTRUE(call_routines[[name]]$fixed_shape)) {
      n <- length(a[[1]])
      a <- lapply(a, function(v) if (length(v) == n) rep_len(v, 40) else v)
    }
    cases[[length(cases) + 1]] <- list(name = name, args = a)
    if (name == "circ_density") {
      for (lg in 0:1) for (sm in 0:1) {
        a$log_flag <- lg
        a$sum_flag <- sm
        cases[[length(cases) + 1]] <- list(name = name, args = a)
      }
    }
    if (name == "circ_score") {
      a$sum_flag <- 1L
      cases[[length(cases) + 1]] <- list(name = name, args = a)
    }
  }
  # Integer flags, also where the loops above made them doubles.
  cases <- lapply(cases, function(cs) {
    int <- call_routines[[cs$name]]$kinds == "int"
    cs$args[int] <- lapply(cs$args[int], as.integer)
    cs
  })
  ref <- lapply(cases, function(cs) call_routine(cs$name, cs$args))
  gctorture(TRUE)
  got <- lapply(cases, function(cs) call_routine(cs$name, cs$args))
  gctorture(FALSE)
  for (i in seq_along(cases)) {
    expect_identical(got[[i]], ref[[i]], label = cases[[i]]$name)
  }
})

test_that("the exported functions give the same results under gctorture", {
  skip_if_not(nzchar(Sys.getenv("VANOMIR_GCTORTURE")), "VANOMIR_GCTORTURE is not set")
  entries <- sweep_functions()
  entries <- entries[vapply(entries, function(e) e$available(), TRUE)]
  entries$print.vm_fit <- NULL  # prints; what it returns is vm_fit's result
  skip_if(length(entries) == 0, "the R functions are not installed")
  # rvm draws from R's generator: the same seed before each run.
  run <- function(e) {
    set.seed(42)
    e$call(e$args)
  }
  ref <- lapply(entries, run)
  gctorture(TRUE)
  got <- lapply(entries, run)
  gctorture(FALSE)
  for (name in names(entries)) {
    expect_identical(got[[name]], ref[[name]], label = name)
  }
})
