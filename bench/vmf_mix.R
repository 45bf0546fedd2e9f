# Benchmark of the von Mises-Fisher mixture fit, vmf_mix(), written into the
# "vmf_mix" section of bench/RESULTS.md (replacing it if present). Run from
# the repository root after `make install`, on a fixed set of cores (all
# threads = the cores it may run on):
#   R_LIBS=$PWD/lib taskset -c 0-9 Rscript bench/vmf_mix.R [bench/RESULTS.md]
#
# The reference is one product X %*% t(M) of the n x d rows with the k x d
# mean directions, with R's BLAS as installed (the reference BLAS here): the
# inner products one E-step needs, and nothing else of it.
args <- commandArgs(trailingOnly = TRUE)
out_md <- if (length(args)) args[1] else file.path("bench", "RESULTS.md")
library(vanomir)
source(file.path("bench", "section.R"))
cores <- parallel::detectCores()
usable <- tryCatch(as.integer(system("nproc", intern = TRUE)),
                   error = function(e) cores)
load_before <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1],
                        error = function(e) "unknown")
all_threads <- usable
blas <- tryCatch(extSoftVersion()[["BLAS"]], error = function(e) "unknown")
if (!nzchar(blas)) blas <- sessionInfo()$BLAS

fastest <- function(f, reps = 3) {
  min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 1))
}

# n rows in d dimensions around k random centres: each row its centre times
# `sep` plus standard normal noise, normalised.
clusters <- function(n, d, k, sep) {
  cen <- matrix(rnorm(k * d), k)
  cen <- cen / sqrt(rowSums(cen^2))
  g <- sample(k, n, TRUE)
  x <- cen[g, ] * sep + matrix(rnorm(n * d), n)
  list(x = x / sqrt(rowSums(x^2)), centres = cen)
}

set.seed(2026)
n <- 1e6
d <- 64
k <- 10
dat <- clusters(n, d, k, sep = 2.5)
x <- dat$x
m <- dat$centres
gemm <- fastest(function() x %*% t(m))

whole <- function(th) {
  t <- fastest(function() {
    set.seed(11)
    f <<- vmf_mix(x, k, starts = 1, threads = th)
  }, 2)
  list(t = t, f = f)
}
w1 <- whole(1L)
w8 <- whole(min(8L, all_threads))
wall <- whole(all_threads)
f1 <- w1$f
f8 <- w8$f
fa <- wall$f
f1$call <- f8$call <- fa$call <- NULL
stopifnot(identical(f1, f8), identical(f1, fa))

# The same fit by plain EM steps (no SQUAREM), on all threads, from the
# same start.
plain <- fastest(function() {
  set.seed(11)
  fp <<- suppressWarnings(vmf_mix(x, k, starts = 1, threads = all_threads,
                                  control = list(accelerate = FALSE)))
}, 1)

# One E-step pass at the fitted parameters.
rows <- vanomir:::vmf_rows(x)
par <- list(prop = f1$prop, mu = unname(f1$mu), kappa = f1$kappa)
pass <- function(r, th) {
  fastest(function() for (i in 1:5) vanomir:::vmf_estep(r, NULL, par, FALSE, th),
          3) / 5
}
pass_1 <- pass(rows, 1L)
pass_all <- pass(rows, all_threads)
rm(rows, x)
gc()

# Sparse rows as tf-idf rows come: 1e6 documents over 20,000 terms, 30
# stored terms each, k = 10. One E-step pass, and a fit of 30 EM iterations.
have_matrix <- requireNamespace("Matrix", quietly = TRUE)
sp <- NULL
if (have_matrix) {
  set.seed(3)
  ns <- 1e6
  ds <- 20000L
  nnz <- 30L
  topic <- sample(k, ns, TRUE)
  # Each topic draws most of its terms from its own 2,000.
  own <- (topic - 1L) * 2000L
  j <- ifelse(runif(ns * nnz) < 0.8,
              rep(own, each = nnz) + sample.int(2000L, ns * nnz, TRUE),
              sample.int(ds, ns * nnz, TRUE))
  i <- rep(seq_len(ns), each = nnz)
  v <- rexp(ns * nnz)
  s <- Matrix::sparseMatrix(i = i, j = j, x = v, dims = c(ns, ds))
  s <- Matrix::Diagonal(x = 1 / sqrt(Matrix::rowSums(s^2))) %*% s
  s <- methods::as(s, "CsparseMatrix")
  rm(i, j, v)
  sp_fit <- function(th) {
    t <- fastest(function() {
      set.seed(12)
      # 30 EM iterations, timed as a whole fit (the cap's warning is expected).
      fs <<- suppressWarnings(vmf_mix(s, k, starts = 1, threads = th,
                                      control = list(maxit = 30)))
    }, 1)
    list(t = t, f = fs)
  }
  s1 <- sp_fit(1L)
  sall <- sp_fit(all_threads)
  stopifnot(identical(s1$f$mu, sall$f$mu))
  srows <- vanomir:::vmf_rows(s)
  spar <- list(prop = s1$f$prop, mu = unname(s1$f$mu), kappa = s1$f$kappa)
  spass <- function(th) {
    fastest(function() for (q in 1:3) vanomir:::vmf_estep(srows, NULL, spar, FALSE, th),
            3) / 3
  }
  sp <- list(n = ns, d = ds, nnz = nnz, pass_1 = spass(1L), pass_all = spass(all_threads),
             fit_1 = s1$t, fit_all = sall$t, iters = s1$f$iterations)
  rm(s, srows)
}

ms <- function(v) sprintf("%.1f ms", 1e3 * v)
sec <- function(v) sprintf("%.2f s", v)
per_it <- w1$t / f1$iterations
lines <- c(
  "## vmf_mix: von Mises-Fisher mixtures",
  "",
  sprintf("Produced by `R_LIBS=$PWD/lib taskset -c 0-9 Rscript bench/vmf_mix.R` on %s; %d cores, %d of them usable (all threads = %d); load average before the run %s (the machine is shared); BLAS: %s.",
          format(Sys.Date()), cores, usable, all_threads, load_before, blas),
  sprintf("n = %.0e simulated rows in d = %d dimensions around k = %d centres; `vmf_mix(x, %d, starts = 1)`, fastest of 2 whole fits (from the same seed, so the same start); results identical for 1, 8 and all threads (checked).",
          n, d, k, k),
  "",
  "| work | time | ratio |",
  "|---|---:|---:|",
  sprintf("| `x %%*%% t(M)` alone (the E-step's inner products, R's BLAS) | %s | 1 |", ms(gemm)),
  sprintf("| whole fit, 1 thread, %d EM iterations | %s | |", f1$iterations, sec(w1$t)),
  sprintf("| whole fit / its EM iterations (M-steps; a SQUAREM cycle of two of them takes up to three E-step passes), 1 thread | %s | %.2f x faster than the product |",
          ms(per_it), gemm / per_it),
  sprintf("| one E-step pass, 1 thread | %s | %.2f x faster than the product |",
          ms(pass_1), gemm / pass_1),
  sprintf("| whole fit, 8 threads | %s | %.1f x its 1-thread time |", sec(w8$t), w1$t / w8$t),
  sprintf("| whole fit, all %d threads | %s | %.1f x its 1-thread time |", all_threads,
          sec(wall$t), w1$t / wall$t),
  sprintf("| one E-step pass, all %d threads | %s | %.1f x its 1-thread time |",
          all_threads, ms(pass_all), pass_1 / pass_all),
  sprintf("| whole fit by plain EM steps (`control = list(accelerate = FALSE)`), all %d threads, %d EM iterations%s | %s | %.1f x the accelerated fit's time |",
          all_threads, fp$iterations, if (fp$converged) "" else " (not converged)",
          sec(plain), plain / wall$t),
  sprintf("| log-likelihood, accelerated minus plain | %.3g | |", fa$loglik - fp$loglik))
if (!is.null(sp)) {
  lines <- c(lines,
    "",
    sprintf("Sparse rows (a `dgCMatrix`, not densified): n = %.0e documents over d = %d terms, %d stored terms each, k = %d; one start.",
            sp$n, sp$d, sp$nnz, k),
    "",
    "| work | 1 thread | all threads | ratio |",
    "|---|---:|---:|---:|",
    sprintf("| one E-step pass | %s | %s | %.1f x |", ms(sp$pass_1), ms(sp$pass_all),
            sp$pass_1 / sp$pass_all),
    sprintf("| fit of %d EM iterations (M-steps, capped; the checks and the transpose to rows included) | %s | %s | %.1f x |",
            sp$iters, sec(sp$fit_1), sec(sp$fit_all), sp$fit_1 / sp$fit_all))
}
write_section(out_md, "vmf_mix", lines)
cat(lines, sep = "\n")
