# A long native call stops soon after SIGINT, the caller's
# tryCatch(interrupt = ) sees the interrupt, and the session goes on.

run_interrupted <- function(fun, args, delay = 0.5) {
  dir <- tempfile("intr")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  input <- file.path(dir, "in.rds")
  output <- file.path(dir, "out.rds")
  pidfile <- file.path(dir, "pid")
  # `args` is an expression that the child evaluates.
  saveRDS(list(libpaths = .libPaths(), fun = fun, args = args,
               pidfile = pidfile), input)
  system2("timeout", c("-k", "5", "120",
                       shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla",
                       shQuote(normalizePath(test_path("interrupt-child.R"))),
                       shQuote(input), shQuote(output)),
          stdout = FALSE, stderr = FALSE, wait = FALSE)
  waited <- 0
  while (!file.exists(pidfile) && waited < 60) {
    Sys.sleep(0.05)
    waited <- waited + 0.05
  }
  pid <- as.integer(readLines(pidfile))
  # Time for the call itself to start.
  Sys.sleep(delay)
  tools::pskill(pid, tools::SIGINT)
  sent <- proc.time()[["elapsed"]]
  sent_at <- as.numeric(Sys.time())
  while (!file.exists(output) && proc.time()[["elapsed"]] - sent < 60) {
    # A child that died (R's top level took the interrupt and ended the
    # script) writes nothing: stop waiting for it.
    if (!tools::pskill(pid, 0L)) break
    Sys.sleep(0.02)
  }
  Sys.sleep(0.1)
  if (!file.exists(output)) {
    return(list(caught = "no result: the child ended outside its handler",
                stopped_after = Inf, after = list(NULL, NULL, NULL)))
  }
  res <- readRDS(output)
  # From the signal to the handler, on the wall clock: on a loaded machine
  # this process can wake late from its sleep, which the child's own clock
  # (from the call's start) would count as the call's delay.
  res$stopped_after <- res$ended - sent_at
  res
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
  for (nm in names(cases)) {
    delay <- if (length(cases[[nm]]) > 2) cases[[nm]][[3]] else 0.5
    res <- run_interrupted(cases[[nm]][[1]], cases[[nm]][[2]], delay)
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
