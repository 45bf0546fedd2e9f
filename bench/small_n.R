# The small-n part of the benchmark alone: both kernels through .Call at
# n = 10, 100 and 1000 on 1, 2 and all threads against base R, where a
# call's fixed cost decides. Base R is timed two ways: doing the kernels' work
# from theta inside the timed call (as bench/run.R compares), and with mu,
# kappa, the Bessel terms and tan precomputed outside it (how bench/run.R
# compared before).
#
# Run from the repository root after `make install`:
#
#   R_LIBS=lib Rscript bench/small_n.R [OTHER_SO]
#
# OTHER_SO, optional: the shared library of another build of the package,
# e.g. a copy of lib/vanomir/libs/vanomir.so kept from before a change. Its
# routines are timed in the same rounds as the installed package's, so the
# two builds are compared side by side under the same conditions.
args <- commandArgs(trailingOnly = TRUE)

if (!requireNamespace("bench", quietly = TRUE)) {
  install.packages("bench")
}
library(vanomir)
source(file.path("bench", "common.R"))

other <- NULL
if (length(args) >= 1) {
  # Under a file name of its own, so that it is not taken for the installed
  # package's library; its routines are reached through symbol objects, which
  # .Call uses as it uses the registered ones.
  so <- file.path(tempdir(), "vanomir_other.so")
  stopifnot(file.copy(args[1], so, overwrite = TRUE))
  dll <- dyn.load(so)
  other <- list(density = getNativeSymbolInfo("circ_density", dll),
                score = getNativeSymbolInfo("circ_score", dll))
}
density_other <- function(y, th) .Call(other$density, y, theta, NULL, TRUE, FALSE, th)
score_other <- function(y, th) .Call(other$score, y, theta, NULL, FALSE, th)

# The installed build called by name, as bench/run.R used to: the routine is
# looked up on every call.
density_byname <- function(y, th) {
  .Call("circ_density", y, theta, NULL, TRUE, FALSE, th, PACKAGE = "vanomir")
}
score_byname <- function(y, th) {
  .Call("circ_score", y, theta, NULL, FALSE, th, PACKAGE = "vanomir")
}

# Base R with everything but the per-observation expressions outside the
# timed call.
mu0 <- 2 * atan(theta[1])
k0 <- exp(theta[2])
tt0 <- tan(mu0 * 0.5)
b0 <- (k0 + k0) / (tt0 * tt0 + 1)
a0 <- besselI(k0, 1, TRUE) / besselI(k0, 0, TRUE)
density_base_pre <- function(y) k0 * (cos(y - mu0) - 1) - log(2 * pi * besselI(k0, 0, TRUE))
score_base_pre <- function(y) list(sin(y - mu0) * b0, (cos(y - mu0) - a0) * k0)

cores <- parallel::detectCores()
thread_counts <- unique(c(1L, 2L, cores))
sizes <- c(10, 100, 1000)

set.seed(1)
rows <- list()
# Rounds over all sizes, each expression keeping its fastest run: on a
# shared machine, other work only ever adds time, in bursts.
for (round in 1:3) for (n in sizes) {
  y <- runif(n, -pi, pi)
  exprs <- list(base_density = quote(density_base(y)),
                base_score = quote(score_base(y)),
                pre_density = quote(density_base_pre(y)),
                pre_score = quote(score_base_pre(y)))
  exprs$byname_density <- quote(density_byname(y, 1L))
  exprs$byname_score <- quote(score_byname(y, 1L))
  for (th in thread_counts) {
    exprs[[paste0("vanomir_density_", th)]] <- bquote(density_vm(y, .(th)))
    exprs[[paste0("vanomir_score_", th)]] <- bquote(score_vm(y, .(th)))
    if (!is.null(other)) {
      exprs[[paste0("other_density_", th)]] <- bquote(density_other(y, .(th)))
      exprs[[paste0("other_score_", th)]] <- bquote(score_other(y, .(th)))
    }
  }
  res <- bench::mark(exprs = exprs, check = FALSE, min_iterations = 5000,
                     max_iterations = 50000, time_unit = "s", filter_gc = FALSE,
                     memory = FALSE)
  rows[[length(rows) + 1]] <- data.frame(expr = names(exprs), n = n,
                                         time = as.numeric(res$min))
}
tab <- aggregate(time ~ expr + n, data = do.call(rbind, rows), FUN = min)
get <- function(expr, n) tab$time[tab$expr == expr & tab$n == n]

us <- function(s) sprintf("%.2f", s * 1e6)
ratio <- function(x) sprintf("%.2f", x)

cat(sprintf("Cores: %d; %s; fastest of 3 rounds of bench::mark (at least 5000 iterations each).\n",
            cores, R.version.string))
cat("Times in microseconds. Ratios are base R's time over the kernel's (above 1: the kernel is faster).\n",
    "'from theta': base R computes mu, kappa, the Bessel terms and tan inside the timed call, as the kernels do;\n",
    "'precomputed': only the per-observation expressions are timed.\n",
    "The kernels are called through their registered routines; called by name with PACKAGE =, on 1 thread:\n", sep = "")
for (n in sizes) {
  cat(sprintf("  n = %4d: density %s us (%s through the routine), score %s us (%s)\n", as.integer(n),
              us(get("byname_density", n)), us(get("vanomir_density_1", n)),
              us(get("byname_score", n)), us(get("vanomir_score_1", n))))
}
for (what in c("density", "score")) {
  cat("\n## ", what, "\n\n", sep = "")
  head <- c("n", "threads", "vanomir", if (!is.null(other)) "other build",
            "base R from theta", "base R precomputed",
            "from theta / vanomir", "precomputed / vanomir",
            if (!is.null(other)) c("from theta / other", "precomputed / other"))
  cat("| ", paste(head, collapse = " | "), " |\n", sep = "")
  cat("|", paste(rep("---:|", length(head)), collapse = ""), "\n", sep = "")
  for (n in sizes) for (th in thread_counts) {
    v <- get(paste0("vanomir_", what, "_", th), n)
    base <- get(paste0("base_", what), n)
    pre <- get(paste0("pre_", what), n)
    cells <- c(as.integer(n), th, us(v))
    if (!is.null(other)) o <- get(paste0("other_", what, "_", th), n)
    if (!is.null(other)) cells <- c(cells, us(o))
    cells <- c(cells, us(base), us(pre), ratio(base / v), ratio(pre / v))
    if (!is.null(other)) cells <- c(cells, ratio(base / o), ratio(pre / o))
    cat("| ", paste(cells, collapse = " | "), " |\n", sep = "")
  }
}
