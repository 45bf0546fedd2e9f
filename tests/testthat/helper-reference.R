# Independent references: closed forms evaluated with base R only.

# von Mises log-density with log(2 pi) rounded to 1.837877, as the native
# kernel uses it, from R's besselI.
ref_logdens_native <- function(y, theta1, theta2) {
  mu <- 2 * atan(theta1)
  k <- exp(theta2)
  k * (cos(y - mu) - 1) - 1.837877 - log(besselI(k, 0, expon.scaled = TRUE))
}

# The exactly normalised von Mises log-density in (mu, kappa).
ref_logdens <- function(y, mu, kappa) {
  kappa * (cos(y - mu) - 1) - log(2 * pi * besselI(kappa, 0, expon.scaled = TRUE))
}

rel_err <- function(x, ref) {
  d <- abs(x - ref) / pmax(abs(ref), .Machine$double.xmin)
  d[x == ref] <- 0
  d
}

call_density <- function(y, theta, log = TRUE, sum = FALSE, threads = 1L) {
  .Call("circ_density", y, theta, NULL, log, sum, threads, PACKAGE = "vanomir")
}

call_score <- function(y, theta, sum = FALSE, threads = 1L) {
  .Call("circ_score", y, theta, NULL, sum, threads, PACKAGE = "vanomir")
}

has_fork <- function() .Platform$OS.type == "unix"

# Results of forked jobs (parallel::mcparallel) that arrive within `seconds`,
# named by pid; jobs still running then are killed, so a deadlocked child
# shows as a missing result instead of a hung test run.
collect_within <- function(jobs, seconds) {
  res <- list()
  deadline <- Sys.time() + seconds
  while (length(res) < length(jobs) && Sys.time() < deadline) {
    # Only the children not yet collected: asking again for one already
    # reaped warns that it does not exist.
    left <- Filter(function(j) is.null(res[[as.character(j$pid)]]), jobs)
    got <- parallel::mccollect(left, wait = FALSE, timeout = 1)
    if (!is.null(got)) res[names(got)] <- got
  }
  for (j in jobs) {
    if (is.null(res[[as.character(j$pid)]])) tools::pskill(j$pid, tools::SIGKILL)
  }
  res
}
