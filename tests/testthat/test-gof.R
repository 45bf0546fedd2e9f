# Tests of uniformity and of fit. circular is the peer the statistics and
# p-values are compared with.

test_that("rayleigh_test agrees with circular::rayleigh.test, below and above n = 50", {
  skip_if_not_installed("circular")
  set.seed(11)
  cases <- expand.grid(n = c(3, 10, 30, 49, 50, 200), kappa = c(0, 0.3, 2))
  for (i in seq_len(nrow(cases))) {
    y <- rvm(cases$n[i], 1, cases$kappa[i])
    ours <- rayleigh_test(y)
    ref <- circular::rayleigh.test(circular::circular(y))
    expect_equal(unname(ours$statistic), ref$statistic, tolerance = 1e-14)
    ours_v <- rayleigh_test(y, mu = 0.5)
    ref_v <- circular::rayleigh.test(circular::circular(y),
                                     mu = circular::circular(0.5))
    expect_equal(unname(ours_v$statistic), ref_v$statistic, tolerance = 1e-14)
    # circular's p-values are the large-sample approximations, ours exact:
    # they agree to the approximations' error, 0.025 at n = 3 and falling
    # fast with n.
    expect_lt(abs(ours$p.value - ref$p.value), 0.05 / sqrt(cases$n[i]))
    expect_lt(abs(ours_v$p.value - ref_v$p.value), 0.05 / sqrt(cases$n[i]))
  }
})

test_that("rayleigh_test returns an htest that prints like base R's", {
  expect_snapshot({
    rayleigh_test(wind)
    rayleigh_test(c(wind[1:20], NA), mu = 0.3)
  })
  r <- rayleigh_test(wind)
  expect_s3_class(r, "htest")
  expect_identical(r$parameter, c(n = 310L))
})

test_that("rayleigh_test rejects bad input, naming the argument", {
  expect_snapshot(error = TRUE, {
    rayleigh_test("a")
    rayleigh_test(c(1, Inf))
    rayleigh_test(NA_real_)
    rayleigh_test(wind, mu = c(1, 2))
  })
})

# The EDF statistics from their integral definitions, with F_n the empirical
# distribution function of u:
#   W2 = n int (F_n - t)^2 dt,  U2 = W2 - n (int (F_n - t) dt)^2,
#   A2 = n int (F_n - t)^2 / (t (1 - t)) dt,
#   V = sup (F_n - t) + sup (t - F_n).
ref_edf <- function(u) {
  u <- sort(u)
  n <- length(u)
  knots <- c(0, u, 1)
  piece <- function(g) {
    sum(vapply(seq_len(n + 1), function(i) {
      fn <- (i - 1) / n
      integrate(function(t) g(fn, t), knots[i], knots[i + 1],
                rel.tol = 1e-12, abs.tol = 0)$value
    }, 0))
  }
  w2 <- n * piece(function(fn, t) (fn - t)^2)
  m1 <- piece(function(fn, t) fn - t + 0 * t)
  c(U2 = w2 - n * m1^2,
    A2 = n * piece(function(fn, t) (fn - t)^2 / (t * (1 - t))),
    V = max(seq_len(n) / n - u) + max(u - (seq_len(n) - 1) / n))
}

test_that("the three statistics match their integral definitions", {
  gof_edf <- getNativeSymbolInfo("gof_edf", "vanomir")
  set.seed(13)
  for (n in c(1, 2, 7, 40)) {
    u <- runif(n)
    ref <- ref_edf(u)
    # kappa = 0 transforms y back to u: the arc from -pi over 2 pi.
    y <- 2 * pi * u - pi
    got <- vapply(0:2, function(s) .Call(gof_edf, y, as.integer(n), 0, 0, s, 1L), 0)
    expect_equal(got, unname(ref[c("U2", "V", "A2")]), tolerance = 1e-9)
  }
  # Columns are scored independently, whatever the thread count.
  y <- rvm(40 * 9, 1, 2)
  mu <- seq(-3, 3, length.out = 9)
  kappa <- c(0, 10^seq(-3, 3, length.out = 8))
  by_col <- vapply(1:9, function(j) {
    .Call(gof_edf, y[(j - 1) * 40 + 1:40], 40L, mu[j], kappa[j], 2L, 1L)
  }, 0)
  expect_identical(.Call(gof_edf, y, 40L, mu, kappa, 2L, 2L), by_col)
})

# circular reports Stephens' (1970) modified forms of the uniformity
# statistics: (U2 - 0.1/n + 0.1/n^2)(1 + 0.8/n) and V (sqrt(n) + 0.155 +
# 0.24/sqrt(n)).
stephens_u2 <- function(u2, n) (u2 - 0.1 / n + 0.1 / n^2) * (1 + 0.8 / n)
stephens_v <- function(v, n) v * (sqrt(n) + 0.155 + 0.24 / sqrt(n))

test_that("uniformity statistics agree with circular's Watson and Kuiper tests", {
  skip_if_not_installed("circular")
  set.seed(14)
  for (n in c(5, 30, 300)) {
    y <- rvm(n, 2, 0.7)
    u2 <- vm_gof(y, "watson", B = 1, null = "uniform")$statistic
    v <- vm_gof(y, "kuiper", B = 1, null = "uniform")$statistic
    cy <- circular::circular(y)
    expect_equal(stephens_u2(unname(u2), n),
                 circular::watson.test(cy)$statistic, tolerance = 1e-10)
    expect_equal(stephens_v(unname(v), n),
                 circular::kuiper.test(cy)$statistic, tolerance = 1e-10)
  }
})

test_that("von Mises statistics agree with circular at the same kappa", {
  # circular's von Mises Watson test plugs in its approximate kappa; here its
  # own distribution function, at our estimates, gives the transforms, which
  # its uniformity statistics then score.
  skip_if_not_installed("circular")
  set.seed(15)
  for (case in list(c(20, 0.8), c(60, 4), c(150, 15))) {
    n <- case[1]
    y <- rvm(n, -1, case[2])
    g <- vm_gof(y, "watson", B = 1)
    est <- g$estimate
    u <- circular::pvonmises(circular::circular(y),
                             circular::circular(est[["mu"]]), est[["kappa"]])
    cu <- circular::circular(2 * pi * u)
    expect_equal(stephens_u2(unname(g$statistic), n),
                 circular::watson.test(cu)$statistic, tolerance = 1e-7)
    v <- vm_gof(y, "kuiper", B = 1)$statistic
    expect_equal(stephens_v(unname(v), n), circular::kuiper.test(cu)$statistic,
                 tolerance = 1e-7)
  }
})

test_that("p-values are uniform under the null, for every statistic", {
  # B + 1 = 40 makes the Monte Carlo test's level exactly 0.05 and 0.25.
  set.seed(16)
  reps <- 200
  band <- function(p) qbinom(c(0.0005, 0.9995), reps, p) / reps
  for (stat in c("watson", "kuiper", "anderson-darling")) {
    p <- replicate(reps, vm_gof(rvm(15, 1, 3), stat, B = 39)$p.value)
    for (level in c(0.05, 0.25)) {
      rate <- mean(p <= level)
      expect_gte(rate, band(level)[1])
      expect_lte(rate, band(level)[2])
    }
  }
  p <- replicate(reps, vm_gof(runif(15, -pi, pi), "anderson-darling", B = 39,
                              null = "uniform")$p.value)
  expect_gte(mean(p <= 0.05), band(0.05)[1])
  expect_lte(mean(p <= 0.05), band(0.05)[2])
})

test_that("the bootstrap re-estimates the parameters in every replicate", {
  # With known parameters E U2 = 1/12 for every n; estimating mu and kappa
  # pulls the statistic well below that. The uniform null estimates nothing.
  set.seed(17)
  y <- rvm(40, 0, 2)
  fitted <- vm_gof(y, B = 400)$replicates
  uniform <- vm_gof(y, B = 400, null = "uniform")$replicates
  expect_lt(abs(mean(uniform) - 1 / 12), 4 * sd(uniform) / 20)
  expect_lt(mean(fitted), 0.06)
})

test_that("the tests have power against a mixture and a wrapped Cauchy", {
  set.seed(18)
  mixture <- function(n) {
    ifelse(runif(n) < 0.5, rvm(n, -1.2, 6), rvm(n, 1.2, 6))
  }
  wrapped_cauchy <- function(n) {
    (tan(pi * (runif(n) - 0.5)) * 0.3 + pi) %% (2 * pi) - pi
  }
  for (stat in c("watson", "kuiper", "anderson-darling")) {
    p_mix <- replicate(10, vm_gof(mixture(100), stat, B = 99)$p.value)
    p_wc <- replicate(10, vm_gof(wrapped_cauchy(100), stat, B = 99)$p.value)
    expect_gte(mean(p_mix <= 0.05), 0.8)
    expect_gte(mean(p_wc <= 0.05), 0.8)
  }
})

test_that("vm_gof is reproducible under set.seed and identical for any thread count", {
  y <- wind[1:60]
  set.seed(19)
  one <- vm_gof(y, "anderson-darling", B = 50, threads = 1)
  set.seed(19)
  two <- vm_gof(y, "anderson-darling", B = 50, threads = 2)
  expect_identical(one, two)
  expect_identical(vm_gof(vm_fit(y), B = 5)$statistic,
                   vm_gof(y, B = 5)$statistic)
  expect_s3_class(one, "htest")
  expect_identical(names(one$estimate), c("mu", "kappa"))
  expect_length(one$replicates, 50)
})

test_that("vm_gof reports progress through progressr", {
  skip_if_not_installed("progressr")
  loadNamespace("progressr")
  withr_opts <- options(progressr.enable = TRUE)
  on.exit(options(withr_opts))
  steps <- 0
  withCallingHandlers(
    vm_gof(wind, B = 20),
    progression = function(c) steps <<- steps + 1)
  expect_gt(steps, 0)
})

test_that("vm_gof rejects bad input, naming the argument", {
  expect_snapshot(error = TRUE, {
    vm_gof("a")
    vm_gof(1)
    vm_gof(c(1, 1, 1))
    vm_gof(c(1, Inf, 2))
    vm_gof(wind, B = 0)
    vm_gof(wind, statistic = "cramer")
    vm_gof(wind, threads = 0)
  })
})

test_that("the tests read degrees and circular objects like radians", {
  compass <- function(x) {
    structure(x, circularp = list(type = "angles", units = "degrees",
                                  template = "geographics", modulo = "2pi",
                                  zero = pi / 2, rotation = "clock"),
              class = c("circular", "numeric"))
  }
  set.seed(25)
  deg <- round(rvm(40, 0.5, 2) * 180 / pi, 1)
  r <- deg * pi / 180
  expect_equal(rayleigh_test(deg, units = "degrees")$p.value,
               rayleigh_test(r)$p.value, tolerance = 1e-14)
  expect_equal(rayleigh_test(deg, mu = 30, units = "degrees")$p.value,
               rayleigh_test(r, mu = pi / 6)$p.value, tolerance = 1e-14)
  # A compass bearing b is the direction pi/2 - b in radians.
  bearing <- compass((90 - deg) %% 360)
  expect_equal(rayleigh_test(bearing, mu = compass(60))$statistic,
               rayleigh_test(r, mu = pi / 6)$statistic, tolerance = 1e-14)
  expect_match(rayleigh_test(deg, mu = 30, units = "degrees")$method,
               "mu = 30 degrees")
  expect_warning(rayleigh_test(deg), "look like degrees")

  set.seed(26)
  g_deg <- vm_gof(deg, B = 30, units = "degrees")
  set.seed(26)
  g_rad <- vm_gof(r, B = 30)
  expect_equal(g_deg$statistic, g_rad$statistic, tolerance = 1e-12)
  expect_equal(g_deg$p.value, g_rad$p.value)
  expect_equal(g_deg$estimate[["mu"]], g_rad$estimate[["mu"]] * 180 / pi,
               tolerance = 1e-12)
  set.seed(26)
  g_compass <- vm_gof(vm_fit(bearing), B = 30)
  expect_equal(g_compass$statistic, g_rad$statistic, tolerance = 1e-12)
  expect_equal(g_compass$estimate[["mu"]],
               (90 - g_rad$estimate[["mu"]] * 180 / pi) %% 360, tolerance = 1e-10)
})

test_that("a fit with frequency weights is tested as its expanded sample", {
  set.seed(29)
  y <- round(rvm(30, 1, 2), 1)
  w <- rep(1:3, 10)
  set.seed(30)
  weighted <- vm_gof(vm_fit(y, weights = w), B = 20)
  set.seed(30)
  expanded <- vm_gof(rep(y, w), B = 20)
  expect_equal(weighted$statistic, expanded$statistic, tolerance = 1e-12)
  expect_identical(weighted$replicates, expanded$replicates)
  expect_snapshot(error = TRUE, {
    vm_gof(vm_fit(y, weights = w / 2))
    simulate(vm_fit(y, weights = w / 7))
  })
})

test_that("a B beyond the cap is refused before anything is allocated or drawn", {
  # In a child under an address-space limit of about 1.5 GB and a time
  # limit: were the cap not checked first, B = 1e6 + 1 would run its million
  # replicates into the time limit, and a larger B would fail for memory, with
  # another message, or run until stopped, never taking the machine's memory.
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(grepl("asan", Sys.getenv("LD_PRELOAD")), "the sanitizers reserve the address space")
  skip_if(!nzchar(Sys.which("sh")) || !nzchar(Sys.which("timeout")), "no shell or timeout")
  dir <- tempfile("gof-cap")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  out <- file.path(dir, "out.rds")
  script <- file.path(dir, "child.R")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(vanomir)",
    "b <- c(1e6 + 1, 2^31, 1e15, 2^53, 1e308, Inf)",
    "msg <- vapply(b, function(B) tryCatch({ vm_gof(wind, B = B); 'no error' },",
    "              error = conditionMessage), '')",
    sprintf("saveRDS(msg, %s)", deparse(out))), script)
  cmd <- paste("ulimit -v 1500000 && exec timeout -k 5 30",
               shQuote(file.path(R.home("bin"), "Rscript")), "--vanilla", shQuote(script))
  status <- system2("sh", c("-c", shQuote(cmd)), stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  skip_if_not(file.exists(out), "the child did not finish")
  msg <- readRDS(out)
  expect_identical(msg, c(paste("'B' must be at most 1,000,000, not",
                                c("1000001", "2147483648", "1e+15", "9.007199e+15", "1e+308")),
                          # Inf is not a whole number: refused by the same check's first step.
                          "'B' must be a single whole number >= 1, not Inf"))
})

# The asymptotic null tails written out here as their plain series, summed
# far past convergence: the package switches to other forms below the
# middle of each distribution, so agreement checks those too.
watson_tail_series <- function(u) {
  m <- 1:5000
  2 * sum((-1)^(m - 1) * exp(-2 * m^2 * pi^2 * u))
}
kuiper_tail_series <- function(v) {
  m <- 1:5000
  2 * sum((4 * m^2 * v^2 - 1) * exp(-2 * m^2 * v^2))
}

test_that("the uniformity p-values are the asymptotic tails at Stephens' modified statistics", {
  set.seed(31)
  # Uniform, concentrated and nearly evenly spaced samples.
  samples <- list(runif(4, -pi, pi), rvm(12, 1, 0.3), runif(40, -pi, pi),
                  rvm(40, 1, 0.6), rvm(200, 1, 0.1), runif(500, -pi, pi),
                  seq(0, 2 * pi, length.out = 31)[-1] + runif(30, 0, 0.1))
  seen_u <- seen_v <- numeric()
  for (y in samples) {
    n <- length(y)
    w <- vm_gof(y, "watson", null = "uniform")
    k <- vm_gof(y, "kuiper", null = "uniform")
    us <- stephens_u2(unname(w$statistic), n)
    vs <- stephens_v(unname(k$statistic), n)
    seen_u <- c(seen_u, us)
    seen_v <- c(seen_v, vs)
    if (us >= 0.005) expect_equal(w$p.value, watson_tail_series(us), tolerance = 1e-12)
    if (vs >= 0.6) expect_equal(k$p.value, kuiper_tail_series(vs), tolerance = 1e-12)
    expect_equal(w$parameter, c(n = n))
    expect_null(w$replicates)
    expect_match(w$method, "Stephens")
  }
  # The cases reach both sides of each switch (1 / pi^2 and 1).
  expect_true(any(seen_u < 1 / pi^2) && any(seen_u > 1 / pi^2))
  expect_true(any(seen_v < 1) && any(seen_v > 1))
  # On a grid across the switches, and far into the upper tail.
  for (u in c(0.02, 0.09, 1 / pi^2, 0.11, 0.3, 1, 3)) {
    expect_equal(vanomir:::watson_u2_upper(u), watson_tail_series(u), tolerance = 1e-13)
  }
  for (v in c(0.6, 0.9, 1, 1.1, 2, 5)) {
    expect_equal(vanomir:::kuiper_v_upper(v), kuiper_tail_series(v), tolerance = 1e-13)
  }
  expect_equal(vanomir:::watson_u2_upper(3), 2 * exp(-6 * pi^2), tolerance = 1e-15)
})

test_that("the uniformity p-values meet Stephens' published percentage points", {
  # Stephens (1970), Table 1, upper-tail points of the modified statistics
  # at 10%, 5%, 2.5% and 1%, given to three decimals.
  levels <- c(0.10, 0.05, 0.025, 0.01)
  u_points <- c(0.152, 0.187, 0.221, 0.267)
  v_points <- c(1.620, 1.747, 1.862, 2.001)
  for (i in seq_along(levels)) {
    expect_equal(vanomir:::watson_u2_upper(u_points[i]), levels[i], tolerance = 0.03)
    expect_equal(vanomir:::kuiper_v_upper(v_points[i]), levels[i], tolerance = 0.03)
  }
})

test_that("the uniformity test without B is deterministic; with B it is Monte Carlo", {
  y <- wind[1:60]
  seed <- .Random.seed
  a <- vm_gof(y, "kuiper", null = "uniform")
  expect_identical(.Random.seed, seed)
  expect_identical(vm_gof(y, "kuiper", null = "uniform", threads = 2)$p.value, a$p.value)
  # Evenly spaced angles: U2 = 1 / 12n exactly, and no evidence against
  # uniformity at all.
  even <- seq(0, 2 * pi, length.out = 11)[-1]
  e <- vm_gof(even, null = "uniform")
  expect_equal(unname(e$statistic), 1 / 120, tolerance = 1e-12)
  expect_identical(e$p.value, 1)
  set.seed(3)
  mc <- vm_gof(y, "kuiper", null = "uniform", B = 99)
  expect_identical(mc$parameter, c(B = 99L))
  expect_length(mc$replicates, 99)
  expect_match(mc$method, "Monte Carlo")
  # Anderson-Darling's statistic depends on the sample's own origin here:
  # always Monte Carlo.
  expect_length(vm_gof(y, "anderson-darling", null = "uniform")$replicates, 999)
  # A concentrated sample is rejected with a p-value no replicate count
  # could show.
  set.seed(4)
  expect_lt(vm_gof(rvm(100, 0, 2), null = "uniform")$p.value, 1e-10)
})
