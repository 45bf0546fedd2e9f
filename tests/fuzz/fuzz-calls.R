# Seeded random calls of every registered .Call routine with arguments of
# every kind and length (NULL, empty, short, long, character, lists, NA, NaN,
# infinities, huge counts). Each call must return or stop with an R error;
# a crash, or a sanitizer report in the build that runs this, is a fault.
# Run as: Rscript fuzz-calls.R SECONDS SEED (with the package installed).
args <- commandArgs(trailingOnly = TRUE)
seconds <- if (length(args) >= 1) as.numeric(args[1]) else 20
seed <- if (length(args) >= 2) as.integer(args[2]) else 1L
suppressPackageStartupMessages(library(vanomir))
set.seed(seed)
routines <- getDLLRegisteredRoutines("vanomir")$.Call
pool <- list(
  NULL, numeric(0), integer(0), logical(0), character(0), list(),
  NA, NA_real_, NA_integer_, NaN, Inf, -Inf, 0, -0, 1, -1, 0.5, 2, 1e-300,
  1e300, .Machine$double.xmax, 5e-324, 1L, 0L, -1L, 2L, TRUE, FALSE,
  .Machine$integer.max, -.Machine$integer.max, "a", c("1", "2"),
  list(1, 2), 1i, as.raw(1), function(x) x, quote(x), new.env(),
  c(0.1, 0.5, 0.9), c(-1, 0, 1, 2), c(NA, 1, NaN, Inf), 1:3,
  seq(-10, 10, length.out = 1000), c(1 - 2^-53, 1, 1 + 1e-15),
  matrix(0.5, 2, 2), structure(0.3, class = "circular")
)
draw_arg <- function() {
  if (stats::runif(1) < 0.15) {
    stats::rnorm(sample(c(1L, 5L, 100L, 3000L), 1L)) *
      10^sample(-5:5, 1L)
  } else {
    pool[[sample.int(length(pool), 1L)]]
  }
}
calls <- 0L
errors <- 0L
stop_at <- Sys.time() + seconds
# The solver's console message would fill the log.
sink(nullfile())
while (Sys.time() < stop_at) {
  for (r in routines) {
    n <- r$numParameters
    a <- replicate(n, draw_arg(), simplify = FALSE)
    # The solver runs as many iterations as it is asked for; a budget in the
    # billions is a long run, not a fault.
    if (r$name %in% c("solve_kappa_Newton_Fourier", "solve_kappa_start") &&
        is.numeric(a[[2]]) &&
        length(a[[2]]) && isTRUE(a[[2]][1] > 1000)) a[[2]] <- 50L
    calls <- calls + 1L
    res <- tryCatch(do.call(".Call", c(list(r$address), a)),
                    error = function(e) structure(NA, class = "call_error"))
    if (inherits(res, "call_error")) errors <- errors + 1L
  }
}
sink()
cat(sprintf("fuzz-calls: %d calls, %d stopped with an R error, none crashed\n",
            calls, errors))
