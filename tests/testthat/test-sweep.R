# The bad-input sweep: every argument of every .Call routine and exported
# function in turn replaced by each of the values of `sweep_values`
# (helper-routines.R). Each call runs in a child R process under a time
# limit, so that a crash or a hang shows as such instead of taking the test
# run down. Every call must end in an R error with a message or in a result
# of the documented type and shape, print nothing but the documented
# message, and leave its arguments and the session as they were.

# The outcomes the sweep found, one row per argument, one column per value:
# E an R error, R a result.
# Routines without rows here still get every other check; a row pins the
# outcome. The R functions' rows are for their calls with the other
# arguments ordinary: a value that they reject is an E. A long first argument is an error where the
# other arguments are read at every index and are too short for it.
sweep_expected <- read.table(header = TRUE, check.names = FALSE,
                             stringsAsFactors = FALSE, text = "
routine                    argument  NULL character list retyped length0 length1 NA NaN Inf -Inf 1e308 -1e308 long
Ginv                       rho       R    E         E    E       R       R       R  R   R   R    R     R      E
Ginv                       alpha     E    E         E    E       E       E       R  R   R   R    R     R      R
Ginv                       beta      E    E         E    E       E       E       R  R   R   R    R     R      R
Rinv_lower_Amos_bound      rho       R    E         E    E       R       R       R  R   R   R    R     R      E
Rinv_lower_Amos_bound      nu        E    E         E    E       E       E       R  R   R   R    R     R      R
Rinv_upper_Amos_bound      rho       R    E         E    E       R       R       R  R   R   R    R     R      E
Rinv_upper_Amos_bound      nu        E    E         E    E       E       E       R  R   R   R    R     R      R
A_GCF                      kappa     R    E         E    E       R       R       R  R   R   R    R     R      E
A_GCF                      d         E    E         E    E       E       R       R  R   R   R    R     R      R
Aprime_GCF                 kappa     R    E         E    E       R       R       R  R   R   R    R     R      E
Aprime_GCF                 d         E    E         E    E       E       R       R  R   R   R    R     R      R
Aprime_GCF                 A         E    E         E    E       E       R       R  R   R   R    R     R      R
solve_kappa_Newton_Fourier rho       R    E         E    E       R       R       R  R   R   R    R     R      R
solve_kappa_Newton_Fourier budget    E    E         E    E       E       R       R  E   E   E    E     E      R
circ_density               y         E    E         E    E       R       R       R  R   R   R    R     R      R
circ_density               theta     E    E         E    E       E       E       R  R   R   R    R     R      R
circ_density               ignored   R    R         R    R       R       R       R  R   R   R    R     R      R
circ_density               log_flag  E    E         E    E       E       R       R  E   E   E    E     E      R
circ_density               sum_flag  E    E         E    E       E       R       R  E   E   E    E     E      R
circ_density               n_threads E    E         E    E       E       R       R  E   E   E    E     E      R
circ_score                 y         E    E         E    E       R       R       R  R   R   R    R     R      R
circ_score                 theta     E    E         E    E       E       E       R  R   R   R    R     R      R
circ_score                 ignored   R    R         R    R       R       R       R  R   R   R    R     R      R
circ_score                 sum_flag  E    E         E    E       E       R       R  E   E   E    E     E      R
circ_score                 n_threads E    E         E    E       E       R       R  E   E   E    E     E      R
dvm                        x         E    E         E    R       R       R       R  R   R   R    R     R      R
dvm                        mu        E    E         E    R       R       R       R  R   R   R    R     R      R
dvm                        kappa     E    E         E    R       R       R       R  R   R   R    R     R      R
dvm                        log       E    E         E    E       E       R       E  E   E   E    E     E      E
dvm                        threads   E    E         E    R       E       R       E  E   E   E    R     E      E
rvm                        n         E    E         E    R       E       R       E  E   E   E    E     E      R
rvm                        mu        E    E         E    R       R       R       R  R   R   R    R     R      R
rvm                        kappa     E    E         E    R       R       R       R  R   R   R    R     R      R
rvm                        threads   E    E         E    R       E       R       E  E   E   E    R     E      E
vm_loglik                  theta     E    E         E    R       E       E       R  R   R   R    R     R      E
vm_loglik                  y         E    E         E    R       R       R       R  R   R   R    R     R      R
vm_loglik                  threads   E    E         E    R       E       R       E  E   E   E    R     E      E
vm_score                   theta     E    E         E    R       E       E       R  R   R   R    R     R      E
vm_score                   y         E    E         E    R       R       R       R  R   R   R    R     R      R
vm_score                   sum       E    E         E    E       E       R       E  E   E   E    E     E      E
vm_score                   threads   E    E         E    R       E       R       E  E   E   E    R     E      E
bessel_ratio               kappa     E    E         E    R       R       R       R  R   R   E    R     E      R
bessel_ratio               d         E    E         E    R       R       R       R  R   R   E    R     E      R
bessel_ratio_deriv         kappa     E    E         E    R       R       R       R  R   R   E    R     E      R
bessel_ratio_deriv         d         E    E         E    R       R       R       R  R   R   E    R     E      R
bessel_ratio_deriv         A         E    E         E    R       R       R       R  R   E   E    E     E      R
kappa_bounds               rho       E    E         E    R       R       R       R  R   E   E    E     E      R
kappa_bounds               nu        E    E         E    R       R       R       R  R   R   E    R     E      R
ginv                       rho       E    E         E    R       R       R       R  R   E   E    E     E      R
ginv                       alpha     E    E         E    R       R       R       R  R   R   E    R     E      R
ginv                       beta      E    E         E    R       R       R       R  R   R   R    R     R      R
solve_kappa                rho       E    E         E    R       R       R       R  R   E   E    E     E      R
solve_kappa                maxit     E    E         E    R       E       R       E  E   E   E    R     E      E
vm_fit                     y         E    E         E    R       E       E       E  E   E   E    E     E      E
vm_fit                     threads   E    E         E    R       E       R       E  E   E   E    R     E      E
vm_fit                     weights   R    E         E    R       E       E       E  E   E   E    E     E      E
confint.vm_fit             parm      E    E         E    R       R       R       E  E   E   E    E     R      R
confint.vm_fit             level     E    E         E    E       E       R       E  E   E   E    E     E      E
print.vm_fit               digits    R    E         E    R       E       R       E  E   E   E    E     E      E
")

# Values where the arithmetic itself is at its limits: sums that could run
# forever (a negative order), divisions by zero (rho = +-1), square roots of
# negatives, and targets where the solver's bracket crosses, which prints its
# message once per element (the ordinary arguments have three).
sweep_extra <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
routine                    argument value  outcome messages
A_GCF                      d        -3     R       0
A_GCF                      d        0      R       0
Aprime_GCF                 d        -3     R       0
Ginv                       rho      1      R       0
Ginv                       rho      -1     R       0
Ginv                       rho      2      R       0
Rinv_lower_Amos_bound      rho      1      R       0
Rinv_lower_Amos_bound      nu       -1     R       0
Rinv_upper_Amos_bound      nu       -2     R       0
solve_kappa_Newton_Fourier rho      1      R       0
solve_kappa_Newton_Fourier rho      0.9999 R       0
solve_kappa_Newton_Fourier rho      0.999  R       3
solve_kappa_Newton_Fourier rho      -0.5   R       3
")

rscript <- function() file.path(R.home("bin"), "Rscript")

# Children at once: two, or one per two processors where there are more
# (nproc follows taskset).
sweep_jobs <- function() {
  n <- if (nzchar(Sys.which("nproc"))) {
    suppressWarnings(as.integer(system2("nproc", stdout = TRUE, stderr = FALSE)[1]))
  }
  if (!length(n) || is.na(n)) 2L else max(2L, n %/% 2L)
}

# Runs the child script once per job, sweep_jobs() at a time, each under a time limit
# (SIGTERM at the limit, exit status 124; SIGKILL 5 s later). Returns, per job, the child's result table or NULL, with
# its exit status and what it wrote to stdout and stderr.
run_children <- function(jobs, limit) {
  child <- normalizePath(test_path("sweep-child.R"))
  dir <- tempfile("sweep")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- lapply(seq_along(jobs), function(i) {
    f <- file.path(dir, paste0("job", i, c(".in.rds", ".out.rds", ".stdout",
                                           ".stderr", ".rc")))
    names(f) <- c("input", "output", "stdout", "stderr", "rc")
    saveRDS(jobs[[i]], f[["input"]])
    f
  })
  start <- function(f) {
    cmd <- sprintf("timeout -k 5 %d %s --vanilla %s %s %s >%s 2>%s; echo $? >%s",
                   limit, shQuote(rscript()), shQuote(child),
                   shQuote(f[["input"]]), shQuote(f[["output"]]),
                   shQuote(f[["stdout"]]), shQuote(f[["stderr"]]),
                   shQuote(f[["rc"]]))
    system2("sh", c("-c", shQuote(cmd)), wait = FALSE)
  }
  pending <- seq_along(jobs)
  running <- integer()
  at_once <- sweep_jobs()
  repeat {
    while (length(running) < at_once && length(pending)) {
      start(files[[pending[1]]])
      running <- c(running, pending[1])
      pending <- pending[-1]
    }
    if (!length(running)) break
    Sys.sleep(0.05)
    running <- running[!vapply(running, function(i) file.exists(files[[i]][["rc"]]) &&
                                 length(readLines(files[[i]][["rc"]])) > 0, TRUE)]
  }
  lapply(files, function(f) {
    list(result = if (file.exists(f[["output"]])) readRDS(f[["output"]]),
         rc = as.integer(readLines(f[["rc"]])),
         stdout = readLines(f[["stdout"]]), stderr = readLines(f[["stderr"]]))
  })
}

sweep_job <- function(routine, cases) {
  list(libpaths = .libPaths(), routine = routine, cases = cases,
       helpers = normalizePath(test_path("helper-routines.R")))
}

# Runs every case of every routine: one child per routine, and each case of
# a routine whose child died in a child of its own, so that the case that
# crashed or hung is named.
run_sweep <- function(routines) {
  entries <- sweep_entries()
  cases <- lapply(routines, function(r) {
    extra <- sweep_extra[sweep_extra$routine == r, c("argument", "value")]
    cs <- rbind(expand.grid(argument = names(entries[[r]]$args),
                            value = sweep_values, stringsAsFactors = FALSE), extra)
    cs
  })
  names(cases) <- routines
  batch <- run_children(lapply(routines, function(r) sweep_job(r, cases[[r]])),
                        limit = 300)
  out <- list()
  for (i in seq_along(routines)) {
    r <- routines[i]
    b <- batch[[i]]
    if (!is.null(b$result) && b$rc == 0) {
      res <- b$result
      res$child_output <- paste(c(b$stdout, b$stderr), collapse = "\n")
    } else {
      cs <- cases[[r]]
      single <- run_children(lapply(seq_len(nrow(cs)), function(j) {
        sweep_job(r, cs[j, , drop = FALSE])
      }), limit = 120)
      res <- do.call(rbind, lapply(seq_len(nrow(cs)), function(j) {
        s <- single[[j]]
        if (!is.null(s$result) && s$rc == 0) {
          row <- s$result
        } else {
          row <- data.frame(argument = cs$argument[j], value = cs$value[j],
                            outcome = if (s$rc == 124) "hang" else "crash",
                            message = NA_character_, shape = NA_character_,
                            result_ok = NA, output = "", warnings = "",
                            state_ok = NA, args_unchanged = NA,
                            stringsAsFactors = FALSE)
        }
        row$child_output <- paste(c(s$stdout, s$stderr), collapse = "\n")
        row
      }))
    }
    res$routine <- r
    out[[r]] <- res
  }
  do.call(rbind, out)
}

test_that("bad inputs end in an R error or a documented result", {
  skip_on_cran()
  skip_if(!nzchar(Sys.which("timeout")), "no timeout command")
  entries <- sweep_entries()
  routines <- names(entries)[vapply(entries, function(e) e$available(), TRUE)]
  expect_true(all(c("circ_density", "circ_score") %in% routines))
  # The sanitizer run of make check-memory sweeps the .Call routines only.
  if (nzchar(Sys.getenv("VANOMIR_SWEEP_CALL_ONLY"))) {
    routines <- intersect(routines, names(call_routines))
  }
  res <- run_sweep(routines)
  label <- paste0(res$routine, "(", res$argument, " = ", res$value, ")")

  # No call crashed, hung or printed to the child's stdout or stderr.
  bad <- !res$outcome %in% c("error", "result")
  expect(!any(bad), paste("crashed or hung:",
                          paste(label[bad], res$outcome[bad], collapse = "; ")))
  quiet <- res$child_output == ""
  expect(all(quiet), paste("child printed:", paste(label[!quiet], collapse = "; ")))

  # Errors carry a message; results have the documented type and shape.
  err <- res$outcome == "error"
  expect(all(nzchar(res$message[err])), "an error without a message")
  wrong <- res$outcome == "result" & !res$result_ok
  expect(!any(wrong), paste("wrong result:", paste(label[wrong], res$shape[wrong],
                                                  collapse = "; ")))

  # Nothing printed but the documented message, no warning but a documented
  # one; arguments and session unchanged.
  lines_match <- function(text, pattern) {
    lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
    !is.null(pattern) && all(grepl(pattern, lines))
  }
  allowed <- vapply(seq_len(nrow(res)), function(i) {
    lines_match(res$output[i], entries[[res$routine[i]]]$output)
  }, TRUE)
  expect(all(allowed), paste("printed:", paste(label[!allowed], collapse = "; ")))
  warned <- vapply(seq_len(nrow(res)), function(i) {
    nzchar(res$warnings[i]) &&
      !lines_match(res$warnings[i], entries[[res$routine[i]]]$warning)
  }, TRUE)
  expect(!any(warned), paste("warned:", paste(label[warned], res$warnings[warned],
                                             collapse = "; ")))
  changed <- !res$state_ok %in% TRUE
  expect(!any(changed), paste("session changed:", paste(label[changed], collapse = "; ")))
  written <- !res$args_unchanged %in% TRUE
  expect(!any(written), paste("argument written:", paste(label[written], collapse = "; ")))

  # The outcome matrix is the recorded one.
  pinned <- intersect(routines, sweep_expected$routine)
  for (r in pinned) {
    exp_rows <- sweep_expected[sweep_expected$routine == r, ]
    expect_setequal(exp_rows$argument, names(entries[[r]]$args))
    for (a in exp_rows$argument) {
      want <- unlist(exp_rows[exp_rows$argument == a, sweep_values])
      got <- res[res$routine == r & res$argument == a, ]
      got <- c(error = "E", result = "R")[got$outcome[match(sweep_values, got$value)]]
      expect_identical(unname(got), unname(want), label = paste0(r, "(", a, ")"))
    }
  }
  for (i in which(sweep_extra$routine %in% routines)) {
    x <- sweep_extra[i, ]
    got <- res[res$routine == x$routine & res$argument == x$argument &
                 res$value == x$value, ]
    lab <- paste0(x$routine, "(", x$argument, " = ", x$value, ")")
    expect_identical(c(error = "E", result = "R")[[got$outcome]], x$outcome,
                     label = lab)
    lines <- strsplit(got$output, "\n", fixed = TRUE)[[1]]
    expect_identical(sum(lines == "DAMN IT, no convergence!"), x$messages,
                     label = lab)
  }
})
