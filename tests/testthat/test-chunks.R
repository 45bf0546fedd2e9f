test_that("statistics over files, a reader function and future workers equal the whole", {
  set.seed(9)
  n <- c(5, 20000, 1, 3000)
  dir <- tempfile("vanomir-chunks")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- file.path(dir, sprintf("part%d.rds", seq_along(n)))
  parts <- lapply(n, function(k) {
    data.frame(dir = rvm(k, 1, 4), st = sample(c("a", "b", "c"), k, TRUE))
  })
  for (i in seq_along(n)) saveRDS(parts[[i]], files[i])
  all <- do.call(rbind, parts)
  whole <- vm_fit(all$dir)
  whole_g <- vm_fit(all, col = "dir", group = "st")

  s <- vm_stats_chunks(files, read = readRDS, col = "dir")
  expect_identical(s$n, as.double(nrow(all)))
  expect_equal(coef(vm_fit(s)), coef(whole), tolerance = 1e-12)

  i <- 0
  next_chunk <- function() {
    i <<- i + 1
    if (i <= length(files)) readRDS(files[i])$dir
  }
  expect_equal(coef(vm_fit(vm_stats_chunks(next_chunk))), coef(whole),
               tolerance = 1e-12)

  skip_if_not_installed("future.apply")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  sf <- vm_stats_chunks(files, read = readRDS, col = "dir", group = "st",
                        future = TRUE)
  expect_equal(vm_fit(sf), whole_g, tolerance = 1e-12)
  # A worker's error names the chunk.
  expect_error(vm_stats_chunks(list(1:3, c(1, Inf)), future = TRUE),
               "'chunks[[2]]' must not hold infinite values", fixed = TRUE)
  # The workers really were other processes.
  pids <- future.apply::future_lapply(1:2, function(i) Sys.getpid())
  expect_false(all(unlist(pids) == Sys.getpid()))
})

test_that("vm_stats_chunks argument errors", {
  expect_snapshot(error = TRUE, {
    vm_stats_chunks(list())
    vm_stats_chunks(function() NULL)
    vm_stats_chunks(function() NULL, future = TRUE)
    vm_stats_chunks(list(1:3), read = "readRDS")
    vm_stats_chunks(list(1:3), future = NA)
  })
})

test_that("errors in a chunk's data name the chunk", {
  i <- 0
  endless_inf <- function() {
    i <<- i + 1
    if (i <= 2) c(1, Inf)
  }
  expect_snapshot(error = TRUE, {
    vm_stats_chunks(chunks = Inf)
    vm_stats_chunks(list(1:3, "a"))
    vm_stats_chunks(c("a.rds", "b.rds"), read = function(f) c(1, Inf))
    vm_stats_chunks(endless_inf)
  })
})
