# A long native call stops soon after SIGINT, the caller's
# tryCatch(interrupt = ) sees the interrupt, and the session goes on.

# Starts the child that evaluates `fun` on `args` (an expression that the
# child evaluates) and returns what the steps below need.
start_interrupted <- function(fun, args, delay = 0.5) {
  dir <- tempfile("intr")
  dir.create(dir)
  input <- file.path(dir, "in.rds")
  saveRDS(list(libpaths = .libPaths(), fun = fun, args = args,
               pidfile = file.path(dir, "pid")), input)
  system2("timeout", c("-k", "5", "120",
                       shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla",
                       shQuote(normalizePath(test_path("interrupt-child.R"))),
                       shQuote(input), shQuote(file.path(dir, "out.rds"))),
          stdout = FALSE, stderr = FALSE, wait = FALSE)
  list(dir = dir, pidfile = file.path(dir, "pid"), output = file.path(dir, "out.rds"),
       delay = delay, started = proc.time()[["elapsed"]], pid = NULL, found = NA,
       sent = NA, sent_at = NA, ended = NA, result = NULL)
}

# Moves a started child one step on: once its process id is written, waits
# `delay` for the call itself to start and sends SIGINT; then waits for its
# result. Returns the state, with `result` set once it has ended.
step_interrupted <- function(st) {
  now <- proc.time()[["elapsed"]]
  if (is.null(st$pid)) {
    if (file.exists(st$pidfile) && length(p <- readLines(st$pidfile, warn = FALSE))) {
      st$pid <- as.integer(p)
      st$found <- now
    } else if (now - st$started >= 60) {
      st$result <- list(caught = "no result: the child never started its call",
                        stopped_after = Inf, after = list(NULL, NULL, NULL))
    }
    return(st)
  }
  if (is.na(st$sent)) {
    if (now - st$found >= st$delay) {
      tools::pskill(st$pid, tools::SIGINT)
      st$sent <- proc.time()[["elapsed"]]
      st$sent_at <- as.numeric(Sys.time())
    }
    return(st)
  }
  if (is.na(st$ended)) {
    # A child that died (R's top level took the interrupt and ended the
    # script) writes nothing: stop waiting for it.
    if (file.exists(st$output) || now - st$sent >= 60 || !tools::pskill(st$pid, 0L)) {
      st$ended <- now
    }
    return(st)
  }
  # A moment for the child to finish writing its result.
  if (now - st$ended < 0.1) return(st)
  if (!file.exists(st$output)) {
    st$result <- list(caught = "no result: the child ended outside its handler",
                      stopped_after = Inf, after = list(NULL, NULL, NULL))
  } else {
    st$result <- readRDS(st$output)
    # From the signal to the handler, on the wall clock: on a loaded machine
    # this process can wake late from its sleep, which the child's own clock
    # (from the call's start) would count as the call's delay.
    st$result$stopped_after <- st$result$ended - st$sent_at
  }
  st
}

# Runs the cases (each list(fun, args[, delay])), `at_once` children at a
# time, and returns their results in the order of `cases`.
run_interrupted <- function(cases, at_once) {
  results <- vector("list", length(cases))
  names(results) <- names(cases)
  pending <- seq_along(cases)
  running <- list()
  on.exit(for (st in running) unlink(st$dir, recursive = TRUE), add = TRUE)
  repeat {
    while (length(running) < at_once && length(pending)) {
      i <- pending[1]
      pending <- pending[-1]
      cs <- cases[[i]]
      st <- start_interrupted(cs[[1]], cs[[2]], if (length(cs) > 2) cs[[3]] else 0.5)
      st$index <- i
      running[[length(running) + 1]] <- st
    }
    if (!length(running)) break
    running <- lapply(running, step_interrupted)
    done <- vapply(running, function(st) !is.null(st$result), TRUE)
    for (st in running[done]) {
      results[[st$index]] <- st$result
      unlink(st$dir, recursive = TRUE)
    }
    running <- running[!done]
    Sys.sleep(0.02)
  }
  results
}

# Children at once: two (most of a case is its start, the building of its
# arguments and the wait before the signal; on 2 processors with a busy
# process beside them the calls stopped within 0.35 s), or one per four
# processors where there are more (nproc follows taskset).
interrupt_jobs <- function() {
  n <- if (nzchar(Sys.which("nproc"))) {
    suppressWarnings(as.integer(system2("nproc", stdout = TRUE, stderr = FALSE)[1]))
  }
  if (!length(n) || is.na(n)) 2L else max(2L, n %/% 4L)
}

test_that("long native calls stop on an interrupt and the session goes on", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("timeout")), "no timeout command")
  cases <- list(
    deriv = list("bessel_ratio_deriv", quote(list(rep(9999, 2e7)))),
    ratio = list("bessel_ratio", quote(list(rep(9999, 2e7)))),
    solver = list(".Call", quote(list("solve_kappa_Newton_Fourier",
                                      rep(c(0.5, 0.9, 0.99), 5e6), 50L,
                                      PACKAGE = "vanomir"))),
    # A parallel region: the interrupt is taken up by a poll inside it and
    # handed on after it (about 2 s of work at kappa = 20 on 2 threads).
    kernel = list(".Call", quote(list("circ_density", rep_len(c(0.1, 2), 2e8),
                                      c(0.1, log(20)), NULL, FALSE, TRUE, 2L,
                                      PACKAGE = "vanomir"))),
    # Quantiles (about 3 s on 2 threads) and draws (2e8, about 1.5 s).
    quantile = list("qvm", quote(list(rep_len(c(0.1, 0.7, 0.95), 3e6), 0.3,
                                      rep_len(c(0.5, 3, 40), 3e6),
                                      threads = 2L))),
    draws = list("rvm", quote(list(2e8, 0.3, 2, threads = 2L))),
    # The recycled density (1e8 angles, about 3 s on 2 threads), the EDF
    # statistics (1.5e5 columns of 100, about 2 s) and the mixture E-step
    # (64 components over 2e7 angles, about 3 s).
    recycled = list(".Call", quote(list("circ_density_recycled",
                                        rep_len(c(0.1, 2, -1), 1e8), 0.3,
                                        c(0.5, 3, 40), 0L, 2L,
                                        PACKAGE = "vanomir"))),
    gof = list(".Call", quote(list("gof_edf",
                                   rep_len(c(-1, 0.5, 2, 0.3, 1.1, -2), 1.5e7),
                                   100L, rep_len(c(0.3, -1), 1.5e5),
                                   rep_len(c(2, 30), 1.5e5), 2L, 2L,
                                   PACKAGE = "vanomir"))),
    estep = list(".Call", quote(list("vm_mix_estep",
                                     cos(seq(-3, 3, length.out = 2e7)),
                                     sin(seq(-3, 3, length.out = 2e7)), NULL,
                                     c(rep(log(1 / 64) - 2, 64), rep(2, 64),
                                       cos(1:64), sin(1:64)), 0L, 2L,
                                     PACKAGE = "vanomir"))),
    # The same from 3e7 angles themselves (about 2.5 s), and the mixture's
    # information sums (24 components over 2e7 angles, about 7 s).
    estep_angles = list(".Call", quote(list("vm_mix_estep",
                                            seq(-3, 3, length.out = 3e7), NULL,
                                            NULL,
                                            c(rep(log(1 / 64) - 2, 64),
                                              rep(2, 64), cos(1:64), sin(1:64)),
                                            0L, 2L, PACKAGE = "vanomir"))),
    information = list(".Call", quote(list("vm_mix_information",
                                           seq(-3, 3, length.out = 2e7), NULL,
                                           NULL,
                                           c(rep(log(1 / 24) - 2, 24),
                                             rep(2, 24), cos(1:24), sin(1:24)),
                                           c(rep(1 / 24, 24), rep(0.7, 24)), 2L,
                                           PACKAGE = "vanomir"))),
    # The distribution function (2e7 angles, about 4.5 s on 2 threads).
    pvm = list(".Call", quote(list("circ_pvm", rep_len(c(-1, 0.5, 2), 2e7), 0.3,
                                   rep_len(c(0.5, 3, 40), 2e7), -2.8, 1L, 0L, 2L,
                                   PACKAGE = "vanomir"))),
    # vm_fit's resultant pass: angles of 1e300 take the slow argument
    # reduction, about 4.5 s for 1e8 on 2 threads. The checks before the pass
    # take a quarter of a second, so the signal waits a second.
    fit = list("vm_fit", quote(list(rep_len(c(0.1, 2, -1, 0.5) * 1e300, 1e8),
                                    threads = 2L)), 1),
    # The bounds' element loop (kappa_bounds), about 3.5 s for 1e8 each;
    # through the entries, as kappa_bounds spends longer in its R checks.
    lower = list(".Call", quote(list("Rinv_lower_Amos_bound",
                                     rep_len(c(0.2, 0.5, 0.9, 0.99), 1e8),
                                     rep_len(c(0, 1.5), 1e8),
                                     PACKAGE = "vanomir"))),
    upper = list(".Call", quote(list("Rinv_upper_Amos_bound",
                                     rep_len(c(0.2, 0.5, 0.9, 0.99), 1e8),
                                     rep_len(c(0, 1.5), 1e8),
                                     PACKAGE = "vanomir"))),
    # Permutations of two samples of 1e4 (1e5 of them, about 8 s on 2
    # threads).
    permutations = list(".Call", quote(list("perm_test", rep_len(0:1, 2e4),
                                            c(1e4, 1e4), 0L, rep(1L, 2e4),
                                            NULL, NULL, 100000L, 0, c(1, 2),
                                            2L, PACKAGE = "vanomir")))
  )
  results <- run_interrupted(cases, interrupt_jobs())
  for (nm in names(cases)) {
    res <- results[[nm]]
    expect_identical(res$caught, "interrupt", label = nm)
    # Stopped soon after the signal: on an idle machine within a fifth of a
    # second, with 40 busy processes on 15 cores within one; a call that
    # does not poll runs on to the end of its work, or its child ends
    # outside the handler.
    expect_lt(res$stopped_after, 2.5, label = nm)
    expect_equal(res$after[[1]], dvm(c(0, 1), 0.5, 2), label = nm)
    expect_identical(res$after[[2]], res$after[[1]], label = nm)
    expect_equal(res$after[[3]], bessel_ratio(c(1, 10)), label = nm)
  }
})
