# Benchmark of von Mises regression, vm_reg(), against
# circular::lm.circular(type = "c-l") (CRAN), written into the "vm_reg"
# section of bench/RESULTS.md (replacing it if present). Run from the
# repository root after `make install`, on 8 cores:
#   R_LIBS=$PWD/lib taskset -c 0-7 Rscript bench/vm_reg.R [bench/RESULTS.md]
#
# 1. n = 1e4, two covariates in the mean, a common concentration (the model
#    lm.circular fits), both on 1 thread, each to its own convergence;
#    lm.circular starts from the true slopes. Its printed log-likelihood
#    leaves out -n log(2 pi), which is added back here.
# 2. n = 1e6, five covariates in the mean and two in the concentration: the
#    whole fit (model frame, starts on the subsample, refinement) on 8
#    threads and on 1.
# 3. Coverage of the 95% Wald intervals over 1000 simulated fits.
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args)) args[1] else file.path("bench", "RESULTS.md")
suppressPackageStartupMessages(library(vanomir))
source(file.path("bench", "section.R"))
have_circ <- requireNamespace("circular", quietly = TRUE)
usable <- tryCatch(as.integer(system("nproc", intern = TRUE)),
                   error = function(e) parallel::detectCores())
load_before <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1],
                        error = function(e) "unknown")
fastest <- function(f, reps = 3) {
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 1))
}
wrap <- function(a) (a + pi) %% (2 * pi) - pi

# 1. Against lm.circular.
set.seed(1)
n1 <- 1e4
d1 <- data.frame(x1 = rnorm(n1), x2 = rnorm(n1))
d1$y <- wrap(0.4 + 2 * atan(0.6 * d1$x1 - 0.3 * d1$x2) + rvm(n1, 0, 4))
fit1 <- NULL
t_vm <- fastest(function() fit1 <<- vm_reg(y ~ x1 + x2, d1, threads = 1L))
ll_vm <- as.numeric(logLik(fit1))
if (have_circ) {
  yc <- circular::circular(d1$y)
  peer <- NULL
  t_circ <- fastest(function() {
    peer <<- circular::lm.circular(y = yc, x = as.matrix(d1[c("x1", "x2")]),
                                   init = c(0.6, -0.3), type = "c-l",
                                   tol = 1e-10)
  }, reps = 1)
  ll_circ <- peer$log.lik - n1 * log(2 * pi)
} else {
  t_circ <- ll_circ <- NA
}

# 2. n = 1e6, 5 + 2 covariates.
set.seed(2)
n2 <- 1e6
X <- matrix(rnorm(n2 * 5), n2, 5, dimnames = list(NULL, paste0("x", 1:5)))
d2 <- as.data.frame(X)
d2$z1 <- rnorm(n2)
d2$z2 <- runif(n2)
beta <- c(0.5, -0.3, 0.2, 0.1, -0.4)
d2$y <- wrap(1 + 2 * atan(drop(X %*% beta)) +
               rvm(n2, 0, exp(1 + 0.3 * d2$z1 - 0.5 * d2$z2)))
rm(X)
fit2 <- NULL
threads_all <- min(8L, usable)
# The best of several runs: other work on the machine only slows a run.
t_all <- fastest(function() {
  fit2 <<- vm_reg(y ~ x1 + x2 + x3 + x4 + x5, d2, kappa = ~ z1 + z2,
                  threads = threads_all)
}, reps = 7)
t_one <- fastest(function() {
  vm_reg(y ~ x1 + x2 + x3 + x4 + x5, d2, kappa = ~ z1 + z2, threads = 1L)
}, reps = 3)
# The optimiser alone (starts on the subsample and the refinement on all
# the data), without the model frame and the design checks in R.
t_opt_all <- fastest(function() {
  vanomir:::reg_fit(fit2$y, NULL, fit2$x, fit2$z, NULL, fit2$control, threads_all)
}, reps = 7)
t_opt_one <- fastest(function() {
  vanomir:::reg_fit(fit2$y, NULL, fit2$x, fit2$z, NULL, fit2$control, 1L)
}, reps = 3)
# The native passes alone: the share of the fit that the threads speed up.
th <- fit2$theta
t_pass_all <- fastest(function() {
  vanomir:::native_vm_reg(fit2$y, NULL, fit2$x, fit2$z, th, TRUE, threads_all)
}, reps = 15)
t_pass_one <- fastest(function() {
  vanomir:::native_vm_reg(fit2$y, NULL, fit2$x, fit2$z, th, TRUE, 1L)
}, reps = 5)

# 3. Coverage.
set.seed(3)
R <- 1000
hit <- matrix(FALSE, R, 3)
for (r in seq_len(R)) {
  x <- rnorm(100)
  z <- rnorm(100)
  y <- wrap(0.5 + 2 * atan(0.7 * x) + rvm(100, 0, exp(1 + 0.5 * z)))
  f <- vm_reg(y ~ x, data.frame(y = y, x = x, z = z), kappa = ~ z,
              control = list(starts = 2))
  ci <- confint(f, method = "wald")
  truth <- c(0.5, 0.7, 1, 0.5)
  hit[r, ] <- (ci[, 1] <= truth & truth <= ci[, 2])[2:4]
}
cover <- colMeans(hit)
band <- qbinom(c(0.025, 0.975), R, 0.95) / R

f3 <- function(x) formatC(x, digits = 3, format = "g")
lines <- c(
  "## vm_reg: von Mises regression",
  "",
  sprintf("Machine: %d cores usable, load %s before the run (other sessions share the machine); %s. Times are the best of 3 to 15 runs.", usable,
          load_before, format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC")),
  "Command: `R_LIBS=$PWD/lib taskset -c 0-7 Rscript bench/vm_reg.R`.",
  "",
  "| case | vm_reg | peer | ratio | vm_reg logLik | peer logLik |",
  "| --- | --- | --- | --- | --- | --- |",
  sprintf("| n = 1e4, 2 covariates, 1 thread, vs lm.circular(type = \"c-l\") | %s s | %s s | %s x | %.4f | %.4f |",
          f3(t_vm), f3(t_circ), f3(t_circ / t_vm), ll_vm, ll_circ),
  "",
  "| n = 1e6, 5 mean + 2 concentration covariates | 1 thread | threads | speed-up |",
  "| --- | --- | --- | --- |",
  sprintf("| whole fit | %s s | %s s (%d) | %s x |", f3(t_one), f3(t_all),
          threads_all, f3(t_one / t_all)),
  sprintf("| the optimiser alone (no model frame) | %s s | %s s (%d) | %s x |",
          f3(t_opt_one), f3(t_opt_all), threads_all, f3(t_opt_one / t_opt_all)),
  sprintf("| one native pass (log-likelihood, score, informations) | %s s | %s s (%d) | %s x |",
          f3(t_pass_one), f3(t_pass_all), threads_all, f3(t_pass_one / t_pass_all)),
  "",
  sprintf("Whole fit at n = 1e6: %d Newton iterations on all the data after %d starts on a subsample of %d.",
          fit2$iterations, nrow(fit2$optima), fit2$control$subsample),
  "",
  "lm.circular's printed log-likelihood leaves out -n log(2 pi); it is added back above. It fits the mean model with one common concentration, as vm_reg(y ~ x1 + x2) does.",
  "The whole fit's time beyond the optimiser is the model frame, the design matrices and their checks in R, on one thread.",
  "",
  sprintf("Coverage of 95%% Wald intervals, %d fits of n = 100 (y ~ x, kappa = ~ z): x %.3f, kappa:(Intercept) %.3f, kappa:z %.3f (95%% binomial band %.3f to %.3f).",
          R, cover[1], cover[2], cover[3], band[1], band[2]))
write_section(out_md, "vm_reg", lines)
cat(lines, sep = "\n")
