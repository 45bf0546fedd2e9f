# The kernels on 2 threads in a process that then forks workers with
# parallel::mclapply, round after round, and with the largest thread count R
# can ask for. Results are checked against closed forms from base R.

ref_score <- function(y, theta) {
  mu <- 2 * atan(theta[1])
  k <- exp(theta[2])
  a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
  cbind(sin(y - mu) * 2 * k / (1 + theta[1]^2), (cos(y - mu) - a) * k)
}

check_kernels <- function(got, y, theta, label) {
  ld <- ref_logdens_native(y, theta[1], theta[2])
  sc <- ref_score(y, theta)
  expect_lt(max(rel_err(got$density, ld)), 1e-13, label = label)
  expect_equal(got$density_sum, sum(ld), tolerance = 1e-12, label = label)
  expect_equal(got$score, sc, tolerance = 1e-12, label = label)
  expect_equal(got$score_sum, matrix(colSums(sc), 1, 2), tolerance = 1e-10,
               label = label)
}

test_that("kernels on 2 threads, then in forked mclapply workers, round after round", {
  skip_if_not(has_fork())
  skip_on_cran()
  skip_if(!nzchar(Sys.which("timeout")), "no timeout command")
  y <- seq(-4, 4, length.out = 20001)
  theta <- c(-0.4, 1.2)
  rounds <- 25L
  jobs <- 4L
  dir <- tempfile("load")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.rds")
  output <- file.path(dir, "out.rds")
  saveRDS(list(libpaths = .libPaths(), y = y, theta = theta, rounds = rounds,
               jobs = jobs), input)
  status <- system2("timeout", c("-k", "5", "120",
                                 shQuote(file.path(R.home("bin"), "Rscript")),
                                 "--vanilla",
                                 shQuote(normalizePath(test_path("threads-load-child.R"))),
                                 shQuote(input), shQuote(output)),
                    stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  skip_if_not(file.exists(output), "the child did not finish")
  res <- readRDS(output)
  check_kernels(res$one, y, theta, "one thread")
  expect_length(res$rounds, rounds)
  for (r in res$rounds) {
    expect_length(r$workers, jobs)
    # Per observation, every thread count and every process gives the same
    # values; sums agree up to rounding.
    for (got in c(list(r$parent), r$workers)) {
      expect_identical(got$density, res$one$density)
      expect_identical(got$score, res$one$score)
      expect_equal(got$density_sum, res$one$density_sum, tolerance = 1e-14)
      expect_equal(got$score_sum, res$one$score_sum, tolerance = 1e-12)
    }
  }
})

test_that("a forked child that loads the package first, after OpenMP ran in its parent, does not hang", {
  # The parent's OpenMP pool is copied into the child without its threads;
  # the package's first region there would wait for them for ever.
  skip_if_not(has_fork())
  skip_on_cran()
  skip_if_not_installed("data.table")
  skip_if(!nzchar(Sys.which("timeout")), "no timeout command")
  y <- seq(-4, 4, length.out = 20001)
  dir <- tempfile("fork-load")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  input <- file.path(dir, "in.rds")
  output <- file.path(dir, "out.rds")
  saveRDS(list(libpaths = .libPaths(), y = y), input)
  status <- system2("timeout", c("-k", "5", "60",
                                 shQuote(file.path(R.home("bin"), "Rscript")),
                                 "--vanilla",
                                 shQuote(normalizePath(test_path("fork-first-load-child.R"))),
                                 shQuote(input), shQuote(output)),
                    stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  skip_if_not(file.exists(output), "the child did not finish")
  res <- readRDS(output)
  expect_length(res, 2L)
  for (r in res) expect_identical(r, dvm(y, 0.3, 2, threads = 1L))
})

test_that("the largest thread count R can ask for runs and gives the same values", {
  y <- seq(-4, 4, length.out = 100003)
  theta <- c(0.7, 0.5)
  big <- .Machine$integer.max
  got <- list(density = call_density(y, theta, threads = big),
              density_sum = call_density(y, theta, sum = TRUE, threads = big),
              score = call_score(y, theta, threads = big),
              score_sum = call_score(y, theta, sum = TRUE, threads = big))
  check_kernels(got, y, theta, "integer.max threads")
  expect_identical(got$density, call_density(y, theta, threads = 1L))
  expect_identical(got$score, call_score(y, theta, threads = 1L))
  # Through the R functions, which pass the request on.
  expect_identical(dvm(y, 0.3, 2, threads = big), dvm(y, 0.3, 2, threads = 1L))
  expect_equal(vm_loglik(theta, y, threads = big), vm_loglik(theta, y, threads = 1L),
               tolerance = 1e-12)
  # The density itself, not its log, summed.
  expect_equal(call_density(y, theta, log = FALSE, sum = TRUE, threads = big),
               sum(exp(ref_logdens_native(y, theta[1], theta[2]))),
               tolerance = 1e-12)
})

test_that("a team that the address-space limit cannot hold is cut, not fatal", {
  # Under ulimit -v the runtime cannot create 14 workers with 64 MiB stacks
  # and would end the process; the kernels must run on what fits instead.
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the sanitizers reserve the address space")
  skip_if(!nzchar(Sys.which("sh")), "no shell")
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(out))
  code <- sprintf(paste(
    ".libPaths(%s); y <- seq(-4, 4, length.out = 100001);",
    "r <- list(vanomir::dvm(y, 0.3, 2, threads = 15L),",
    "vanomir::vm_loglik(c(0.1, 0.5), y, threads = 15L)); saveRDS(r, %s)"),
    paste(deparse(.libPaths()), collapse = ""), deparse(out))
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script), add = TRUE)
  writeLines(code, script)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  status <- system2("sh", c("-c", shQuote(paste(
    "ulimit -s 65536 && ulimit -v 700000 &&", rscript, "--vanilla", shQuote(script)))),
    stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  skip_if_not(file.exists(out), "the child did not finish")
  r <- readRDS(out)
  y <- seq(-4, 4, length.out = 100001)
  expect_identical(r[[1]], dvm(y, 0.3, 2, threads = 1L))
  expect_equal(r[[2]], vm_loglik(c(0.1, 0.5), y, threads = 1L), tolerance = 1e-12)
})

test_that("a request above what the address space holds gets the team that fits, whatever the CPU count", {
  # Worker stacks of 1 GiB (the default thread stack follows ulimit -s) under
  # an address-space limit a little above what the child uses: no worker
  # fits, or exactly one. Threads are asked for 64 at a time, more than any
  # cap, so only the address-space cap decides, on any number of CPUs; the
  # team size is read off the process's thread count, as the runtime keeps
  # its workers after the region. Without the cap the runtime cannot create
  # the workers and ends the process.
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the sanitizers reserve the address space")
  skip_if(!file.exists("/proc/self/status"), "no /proc")
  skip_if(!nzchar(Sys.which("sh")) || !nzchar(Sys.which("env")), "no shell")
  dir <- tempfile("as-cap")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  script <- file.path(dir, "child.R")
  writeLines(c(
    "args <- commandArgs(trailingOnly = TRUE)",
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "status <- function(key) {",
    "  line <- grep(paste0('^', key, ':'), readLines('/proc/self/status'), value = TRUE)",
    "  as.numeric(strsplit(trimws(sub('^[^:]*:', '', line)), '[ \\t]+')[[1]][1])",
    "}",
    "library(vanomir)",
    "y <- seq(-4, 4, length.out = 100001)",
    "if (args[1] == 'measure') {",
    "  saveRDS(list(vm_kb = status('VmSize'), procs = length(parallel::mcaffinity())), args[2])",
    "} else {",
    "  before <- status('Threads')",
    "  r <- list(dvm(y, 0.3, 2, threads = 64L), vm_loglik(c(0.1, 0.5), y, threads = 64L),",
    "            .Call('circ_density', y, c(0.1, 0.5), NULL, TRUE, FALSE, 64L, PACKAGE = 'vanomir'))",
    "  saveRDS(list(r = r, workers = as.integer(status('Threads') - before),",
    "               procs = length(parallel::mcaffinity())), args[2])",
    "}"), script)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  run <- function(mode, vm_kb = NULL) {
    out <- file.path(dir, paste0(mode, ".rds"))
    limit <- if (is.null(vm_kb)) "" else sprintf("ulimit -v %d &&", as.integer(vm_kb))
    cmd <- paste("ulimit -s 1048576 &&", limit,
                 "exec env -u OMP_STACKSIZE -u GOMP_STACKSIZE -u OMP_THREAD_LIMIT",
                 "-u OMP_DYNAMIC timeout -k 5 120", rscript, "--vanilla",
                 shQuote(script), mode, shQuote(out))
    status <- system2("sh", c("-c", shQuote(cmd)), stdout = FALSE, stderr = FALSE)
    list(status = status, res = if (file.exists(out)) readRDS(out))
  }
  base <- run("measure")
  skip_if(base$status != 0 || is.null(base$res), "cannot raise the stack limit to 1 GiB")
  skip_if(base$res$procs < 2, "one CPU: every team is the calling thread")
  used <- base$res$vm_kb
  y <- seq(-4, 4, length.out = 100001)
  want <- list(dvm(y, 0.3, 2, threads = 1L), vm_loglik(c(0.1, 0.5), y, threads = 1L),
               call_density(y, c(0.1, 0.5), threads = 1L))
  # The cap keeps 64 MiB free and counts 1 GiB + 4 MiB per worker: 256 MiB
  # over that holds none, 1.3 GiB over it one.
  for (case in list(list(room = 256 * 1024, workers = 0L),
                    list(room = 1028 * 1024 + 300 * 1024, workers = 1L))) {
    got <- run("run", used + 64 * 1024 + case$room)
    label <- paste("room for", case$workers, "workers")
    expect_identical(got$status, 0L, label = label)
    if (is.null(got$res)) next
    expect_identical(got$res$workers, min(case$workers, got$res$procs - 1L), label = label)
    expect_identical(got$res$r[[1]], want[[1]], label = label)
    expect_equal(got$res$r[[2]], want[[2]], tolerance = 1e-12, label = label)
    expect_identical(got$res$r[[3]], want[[3]], label = label)
  }
})
