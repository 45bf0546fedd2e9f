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
    shape = function(a) c(if (flag_true(a[[4]])) 1L else length(a[[1]]), 2L)),
  circ_draw = list(
    args = list(n = 5, mu = c(0.3, -1), kappa = c(2, 0, 50),
                seed = c(12345, 678), n_threads = 2L),
    kinds = c("num", "num", "num", "num", "int"),
    shape = function(a) a[[1]][1]),
  circ_density_recycled = list(
    args = list(x = c(-1, 0.5, 2), mu = c(0.3, 1), kappa = c(2, 0, 50),
                log_flag = 0L, n_threads = 2L),
    kinds = c("num", "num", "num", "int", "int"),
    shape = function(a) {
      n <- lengths(a[1:3])
      if (any(n == 0)) 0L else max(n)
    }),
  circ_pvm = list(
    args = list(q = c(-1, 0.5, 2), mu = 0.3, kappa = c(0.5, 2, 30),
                from = -2.8, lower_tail = 1L, log_p = 0L, n_threads = 2L),
    kinds = c("num", "num", "num", "num", "int", "int", "int"),
    shape = function(a) length(a[[1]])),
  circ_qvm = list(
    args = list(p = c(0.01, 0.5, 0.9), mu = 0.3, kappa = c(0.5, 2, 30),
                from = -2.8, lower_tail = 1L, log_p = 0L, n_threads = 2L,
                count_flag = 0L),
    kinds = c("num", "num", "num", "num", "int", "int", "int", "int"),
    shape = function(a) length(a[[1]]),
    # With count_flag set, the number of evaluations of the distribution
    # function rides along as an attribute.
    extra = function(a) if (flag_true(a[[8]])) "evaluations" else NULL),
  # The resultant routines return a list of per-group vectors, and the
  # dispersion routine one number per group (`result_ok` below).
  circ_resultant = list(
    args = list(y = c(-1, 0.5, 2), w = c(1, 0.5, 2), group = c(1L, 2L, 1L),
                ngroups = 2L, n_threads = 2L),
    kinds = c("num", "num", "int", "int", "int"),
    result_ok = function(res, a) {
      is.list(res) && length(res$C) == a$ngroups[1] &&
        typeof(res$C) == "double" && length(res$n) == a$ngroups[1]
    }),
  circ_dispersion = list(
    args = list(y = c(-1, 0.5, 2), ref = c(0.3, 0.1), w = c(1, 0.5, 2),
                group = c(1L, 2L, 1L), ngroups = 2L, n_threads = 2L),
    kinds = c("num", "num", "num", "int", "int", "int"),
    result_ok = function(res, a) {
      typeof(res) == "double" && is.null(attributes(res)) &&
        length(res) == a$ngroups[1]
    }),
  gof_edf = list(
    args = list(y = c(-1, 0.5, 2, 0.3, 1.1, -2), n_rows = 2L,
                mu = c(0.3, -1, 2, 0, 1, -3), kappa = c(2, 0, 30, 0.5, 1, 4),
                statistic = 2L, n_threads = 2L),
    kinds = c("num", "int", "num", "num", "int", "int"),
    shape = function(a) length(a[[1]]) %/% a[[2]][1]),
  vm_mix_estep = list(
    args = list(cy = cos(c(-1, 0.5, 2)), sy = sin(c(-1, 0.5, 2)),
                w = c(1, 2, 0.5),
                par = c(log(0.5) - 2.2, log(0.5) - 3, 1, 4, 1, 0.5, 0, 0.9),
                posterior = 0L, n_threads = 2L),
    kinds = c("num", "num", "num", "num", "int", "int"),
    shape = function(a) {
      k <- length(a[[4]]) %/% 4L
      if (flag_true(a[[5]])) c(length(a[[1]]), k) else 3L * k + 1L
    }),
  circ_density_mu_kappa = list(
    args = list(y = c(-1, 0.5, 2), mu = 0.3, kappa = 2, log_flag = 1L,
                sum_flag = 0L, n_threads = 2L),
    kinds = c("num", "num", "num", "int", "int", "int"),
    shape = function(a) if (flag_true(a[[5]])) 1L else length(a[[1]])),
  solve_kappa_start = list(
    args = list(rho = c(0.2, 0.5, 0.9995), budget = 20L),
    kinds = c("num", "int"),
    shape = function(a) length(a[[1]])),
  # The view of the kept angles, and the positions of the missing ones.
  circ_kept_view = list(
    args = list(y = c(-1, NaN, 2), n_missing = 1),
    kinds = c("num", "num"),
    result_ok = function(res, a) {
      typeof(res) == "double" && is.null(attributes(res)) &&
        length(res) == length(a[[1]]) - a[[2]][1]
    }),
  circ_na_positions = list(
    args = list(y = c(-1, NaN, 2, NA), from = 2, count = 2),
    kinds = c("num", "num", "num"),
    result_ok = function(res, a) {
      is.numeric(res) && is.null(attributes(res)) && length(res) == a[[3]][1]
    }),
  circ_score_mu_kappa = list(
    args = list(y = c(-1, 0.5, 2), mu = 0.3, kappa = 2, sum_flag = 0L,
                n_threads = 2L),
    kinds = c("num", "num", "num", "int", "int"),
    shape = function(a) c(if (flag_true(a[[4]])) 1L else length(a[[1]]), 2L)),
  # The kernel density estimate's binning pass.
  circ_kde_bin = list(
    args = list(y = c(-1, NaN, 2, 7), w = c(1, 2, 0.5, 3), m = 16,
                n_threads = 2L),
    kinds = c("num", "any", "any", "int"),
    result_ok = function(res, a) {
      typeof(res) == "double" && length(res) == a[[3]][1] &&
        identical(names(attributes(res)), "skipped")
    }),
  # The permutation distribution of the k-sample rank statistics (Watson's
  # U2 here, which does not read the scores cs and sn).
  perm_test = list(
    args = list(label = c(0L, 1L, 0L, 1L, 1L), group_n = c(2, 3),
                statistic = 0L, tie_size = c(1L, 2L, 2L), cs = cos(1:5),
                sn = sin(1:5),
                B = 5L, first = 0, seed = c(1, 2), n_threads = 2L),
    kinds = c("int", "num", "int", "int", "any", "any", "int", "num", "num",
              "int"),
    # group_n sums to the labels' length.
    fixed_shape = TRUE,
    shape = function(a) a[[7]][1] + 1L),
  # Circular summaries: the resultant sums with the second moment (a list of
  # per-group vectors), and the median and range (seven numbers).
  circ_resultant_moments = list(
    args = list(y = c(-1, 0.5, 2), w = c(1, 0.5, 2), group = c(1L, 2L, 1L),
                ngroups = 2L, n_threads = 2L),
    kinds = c("num", "num", "int", "int", "int"),
    result_ok = function(res, a) {
      is.list(res) && length(res$C2) == a$ngroups[1] &&
        typeof(res$S2) == "double" && length(res$n) == a$ngroups[1]
    }),
  circ_order_stats = list(
    args = list(y = c(-1, 0.5, 2, NaN), want_median = TRUE),
    kinds = c("num", "lgl"),
    shape = function(a) 7L),
  circ_order_grouped = list(
    args = list(y = c(-1, 0.5, 2, NaN), w = c(1, 0.5, 2, 1),
                group = c(1L, 2L, 1L, 2L), ngroups = 2L, want_median = TRUE),
    kinds = c("num", "num", "int", "int", "lgl"),
    result_ok = function(res, a) {
      is.list(res) && length(res$median) == a$ngroups[1] &&
        typeof(res$range) == "double"
    })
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

# The length of the "long" value. 2^20 + 1 doubles (8 MiB) are many times
# any block and thread split, odd, and past the 4 MiB from which results get
# the huge-page hint; CI (VANOMIR_EXHAUSTIVE=true) sweeps 1e7 instead, where a
# call that holds several copies of its input is 80 MB a copy and a
# per-element cost ten times as long shows up against the time limit.
sweep_long <- function() {
  if (identical(Sys.getenv("VANOMIR_EXHAUSTIVE"), "true")) 1e7 else 2^20 + 1
}

# The arguments of `entry` with `argument` replaced by the value coded
# `value`: "retyped" is integers where doubles are read and doubles where
# integers or logicals are; NA to -1e308 fill the ordinary argument's length, so that
# they test the value and not the length; "long" has sweep_long() elements.
sweep_args <- function(entry, argument, value) {
  args <- entry$args
  b <- args[[argument]]
  kind <- entry$kinds[match(argument, names(args))]
  int <- kind %in% c("int", "lgl")
  n <- max(length(b), 1L)
  v <- switch(value,
    "NULL" = NULL,
    character = rep_len(as.character(b), n),
    list = as.list(rep_len(b, n)),
    retyped = if (int) as.double(b) else as.integer(b),
    length0 = b[0],
    length1 = b[1],
    "NA" = rep_len(switch(kind, int = NA_integer_, lgl = NA, NA_real_), n),
    "long" = rep_len(b, sweep_long()),
    rep_len(as.numeric(value), n))
  args[argument] <- list(v)
  args
}

# What the sweep calls: every registered .Call routine, and every exported
# R function that has an entry in `sweep_functions`. Each entry has its
# ordinary arguments and their kinds, `call(args)`, `available()` (whether the
# installed package has it), `result_ok(result, args)` (the documented type
# and shape), `output` (a regex that every line the call prints must match:
# the solver's one message, or nothing), `warning` (a regex for documented
# warnings, or NULL for none) and `draws_random`.
sweep_entries <- function() {
  entries <- lapply(names(call_routines), function(name) {
    r <- call_routines[[name]]
    list(args = r$args, kinds = r$kinds,
         call = function(args) call_routine(name, args),
         available = function() name %in% registered_routines(),
         result_ok = if (!is.null(r$result_ok)) r$result_ok else function(res, args) {
           n <- r$shape(args)
           at <- attributes(res)
           # Attributes a routine documents (r$extra(args): their names).
           if (!is.null(r$extra)) {
             if (!identical(names(at), r$extra(args))) return(FALSE)
             at <- NULL
           }
           typeof(res) == "double" &&
             (if (length(n) == 1) is.null(at) && length(res) == n
              else identical(at, list(dim = as.integer(n))))
         },
         output = if (name == "solve_kappa_Newton_Fourier")
           solver_message else "^$",
         warning = NULL, draws_random = FALSE)
  })
  names(entries) <- names(call_routines)
  c(entries, sweep_functions())
}

solver_message <- "^(DAMN IT, no convergence!)?$"

# R's own warning when recycled arguments do not fit, as in its arithmetic.
recycling_warning <- "^longer argument length is not a multiple of shorter argument length$"

# The length of the result of a function that recycles its arguments, as R's
# arithmetic does: 0 if any is empty, else the longest.
recycled_length <- function(...) {
  n <- lengths(list(...))
  if (any(n == 0)) 0L else max(n)
}

# The exported R functions, and the S3 methods with arguments of their own
# (through their generics, on a fit to fixed data).
sweep_functions <- function() {
  exported <- function(name) {
    force(name)
    function() name %in% getNamespaceExports("vanomir")
  }
  fun <- function(name) getExportedValue("vanomir", name)
  is_num <- function(x) typeof(x) == "double"
  fit_y <- c(-1, 0.5, 2, 0.3, 0.1, 0.4)
  entry <- function(name, args, kinds, result_ok, output = "^$", warning = NULL,
                    draws_random = FALSE, call = NULL, available = exported(name)) {
    if (is.null(call)) call <- function(args) do.call(fun(name), args)
    list(args = args, kinds = kinds, call = call, available = available,
         result_ok = result_ok, output = output, warning = warning,
         draws_random = draws_random)
  }
  list(
    dvm = entry("dvm",
      list(x = c(-1, 0.5, 2), mu = 0.3, kappa = 2, log = FALSE, threads = 1L),
      c("num", "num", "num", "lgl", "int"),
      function(res, a) is_num(res) &&
        length(res) == recycled_length(a$x, a$mu, a$kappa),
      warning = "^NaNs produced$"),
    rvm = entry("rvm", list(n = 5L, mu = 0.3, kappa = 2, threads = 1L),
      c("int", "num", "num", "int"),
      function(res, a) is_num(res) && is.null(attributes(res)) &&
        length(res) == (if (length(a$n) > 1) length(a$n) else a$n),
      warning = "^NAs produced$", draws_random = TRUE),
    vm_loglik = entry("vm_loglik",
      list(theta = c(0.3, 0.7), y = c(-1, 0.5, 2), threads = 1L),
      c("num", "num", "int"),
      function(res, a) is_num(res) && length(res) == 1),
    vm_score = entry("vm_score",
      list(theta = c(0.3, 0.7), y = c(-1, 0.5, 2), sum = TRUE, threads = 1L),
      c("num", "num", "lgl", "int"),
      function(res, a) is_num(res) &&
        if (isTRUE(a$sum)) length(res) == 2 && is.null(dim(res))
        else identical(dim(res), c(length(a$y), 2L))),
    bessel_ratio = entry("bessel_ratio", list(kappa = c(0.5, 2, 10), d = 2),
      c("num", "num"),
      function(res, a) is_num(res) && length(res) == recycled_length(a$kappa, a$d),
      warning = recycling_warning),
    bessel_ratio_deriv = entry("bessel_ratio_deriv",
      list(kappa = c(0.5, 2, 10), d = 2, A = NA_real_),
      c("num", "num", "num"),
      function(res, a) is_num(res) &&
        length(res) == recycled_length(a$kappa, a$d, a$A),
      warning = recycling_warning),
    kappa_bounds = entry("kappa_bounds", list(rho = c(0.2, 0.5, 0.9), nu = 0),
      c("num", "num"),
      function(res, a) is_num(res) &&
        identical(dim(res), c(recycled_length(a$rho, a$nu), 2L)),
      warning = recycling_warning),
    ginv = entry("ginv", list(rho = c(0.2, 0.5, 0.9), alpha = 0.5, beta = 1.5),
      c("num", "num", "num"),
      function(res, a) is_num(res) &&
        length(res) == recycled_length(a$rho, a$alpha, a$beta),
      warning = recycling_warning),
    solve_kappa = entry("solve_kappa", list(rho = c(0.2, 0.5, 0.9), maxit = 100L),
      c("num", "int"),
      function(res, a) is_num(res) && length(res) == length(a$rho),
      output = solver_message, warning = "converge"),
    pvm = entry("pvm",
      list(q = c(-1, 0.5, 2), mu = 0.3, kappa = 2, from = -2.8,
           lower.tail = TRUE, log.p = FALSE, threads = 1L),
      c("num", "num", "num", "num", "lgl", "lgl", "int"),
      function(res, a) is_num(res) &&
        length(res) == recycled_length(a$q, a$mu, a$kappa, a$from),
      warning = paste0(recycling_warning, "|^NaNs produced$")),
    vm_fit = entry("vm_fit",
      list(y = fit_y, threads = 1L, weights = c(1, 2, 1, 1, 0.5, 3)),
      c("num", "int", "num"),
      function(res, a) inherits(res, "vm_fit")),
    confint.vm_fit = entry("confint",
      list(parm = 1:2, level = 0.95), c("int", "num"),
      function(res, a) is_num(res) && is.matrix(res) && ncol(res) == 2,
      call = function(args) do.call(stats::confint, c(list(fun("vm_fit")(fit_y)), args)),
      available = exported("vm_fit")),
    rayleigh_test = entry("rayleigh_test", list(y = fit_y, mu = 0.5),
      c("num", "num"), function(res, a) inherits(res, "htest")),
    vm_gof = entry("vm_gof", list(x = fit_y, B = 3L, threads = 1L),
      c("num", "int", "int"), function(res, a) inherits(res, "htest"),
      draws_random = TRUE),
    print.vm_fit = entry("print", list(digits = 4L), "int",
      function(res, a) inherits(res, "vm_fit"),
      output = ".*",
      call = function(args) do.call(print, c(list(fun("vm_fit")(fit_y)), args)),
      available = exported("vm_fit")),
    # Circular summaries: a number, or a data frame; documented warnings for
    # an undefined mean or median and for data that look like degrees.
    circ_mean = entry("circ_mean",
      list(x = fit_y, weights = c(1, 2, 1, 1, 0.5, 3), threads = 1L),
      c("num", "num", "int"),
      function(res, a) is_num(res) && length(res) == 1L,
      warning = summary_warnings),
    circ_median = entry("circ_median",
      list(x = fit_y, weights = c(1, 2, 1, 1, 0.5, 3)), c("num", "num"),
      function(res, a) is_num(res) && length(res) == 1L,
      warning = summary_warnings),
    circ_summary = entry("circ_summary",
      list(x = fit_y, group = c(1L, 2L, 1L, 2L, 1L, 2L),
           weights = c(1, 2, 1, 1, 0.5, 3), threads = 1L),
      c("num", "int", "num", "int"),
      function(res, a) is.data.frame(res) && all(c("median", "kappa") %in% names(res)),
      warning = summary_warnings)
  )
}

summary_warnings <- "undefined|look like degrees"
