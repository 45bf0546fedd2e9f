# Probability integral transform of draws by numerical integration of dvm
# from mu - pi, accumulated over the sorted draws.
vm_pit <- function(x, mu, kappa) {
  lo <- mu - pi
  s <- sort(lo + (x - lo) %% (2 * pi))
  edges <- c(lo, s)
  pieces <- vapply(seq_along(s), function(i) {
    if (edges[i + 1] == edges[i]) return(0)
    integrate(dvm, edges[i], edges[i + 1], mu = mu, kappa = kappa,
              rel.tol = 1e-10, abs.tol = 1e-15)$value
  }, 0)
  cumsum(pieces)
}

test_that("rvm draws pass a Kolmogorov-Smirnov test against dvm", {
  set.seed(20240611)
  for (kappa in c(0, 1e-3, 1, 50, 1e6)) {
    mu <- 2.9
    x <- rvm(5000, mu, kappa)
    expect_true(all(x >= -pi & x < pi))
    pit <- vm_pit(x, mu, kappa)
    p <- suppressWarnings(ks.test(pit, "punif")$p.value)
    expect_gt(p, 0.01)
  }
})

test_that("rvm fits the exact distribution and its sample sizes see a 5% error in kappa", {
  # Chi-squared test on 10 bins whose probabilities come from integrate()
  # over dvm (helper-draws.R). The sample sizes: Pearson's statistic for a
  # distribution with kappa off by 5% (either way) has a noncentrality of n
  # times sum((p1 - p0)^2 / p0); with 9 degrees of freedom a noncentrality of
  # 60 rejects at level 1e-3 with probability 0.999. Computed with these
  # bins, that needs n = 5487421 at kappa = 0.1, 238174 at 0.5, 55101 at 2,
  # 71425 at 30, 72267 at 1e3, 72292 at 1e5 and 72293 at 1e8.
  cases <- data.frame(kappa = c(0.1, 0.5, 2, 30, 1e3, 1e5, 1e8),
                      n = c(5.6e6, 2.4e5, 8e4, 8e4, 8e4, 8e4, 8e4),
                      mu = c(-2, 0.4, 3, -3.1, 1, 0, 2.9))
  set.seed(99)
  for (i in seq_len(nrow(cases))) {
    k <- cases$kappa[i]
    mu <- cases$mu[i]
    x <- rvm(cases$n[i], mu, k, threads = 2)
    expect_gt(vm_gof_p(x, mu, k), 1e-3)
    # The same test sees the deliberate error.
    expect_lt(vm_gof_p(x, mu, 1.05 * k), 1e-3)
    expect_lt(vm_gof_p(x, mu, k / 1.05), 1e-3)
  }
})

test_that("below kappa = 0.1 the draws approach the uniform distribution", {
  set.seed(5)
  uniform_p <- function(x) {
    counts <- tabulate(findInterval(x, seq(-pi, pi, length.out = 11)), 10)
    chisq.test(counts)$p.value
  }
  # At kappa = 0.05 a million draws still tell von Mises from uniform...
  x <- rvm(1e6, 0, 0.05)
  expect_lt(uniform_p(x), 1e-6)
  expect_gt(vm_gof_p(x, 0, 0.05), 1e-3)
  # ...from 1e-3 on they are uniform to any test of this size, down to the
  # smallest concentrations and 0.
  for (kappa in c(1e-3, 1e-10, 1e-300, 5e-324, 0)) {
    x <- rvm(1e6, 1, kappa)
    expect_true(all(x >= -pi & x < pi))
    expect_gt(uniform_p(x), 1e-3)
  }
})

test_that("rvm centres on the wrapped mean direction", {
  set.seed(7)
  for (mu in c(-3, 0.5, 4, 2 * pi + 1, -10)) {
    x <- rvm(5000, mu, 20)
    wrapped <- atan2(sin(mu), cos(mu))
    m <- atan2(mean(sin(x)), mean(cos(x)))
    expect_lt(abs(atan2(sin(m - wrapped), cos(m - wrapped))), 0.02)
    # Mean resultant length matches I1 / I0 at kappa = 20.
    rbar <- sqrt(mean(cos(x))^2 + mean(sin(x))^2)
    expect_equal(rbar, besselI(20, 1) / besselI(20, 0), tolerance = 2e-3)
  }
})

test_that("rvm keeps relative accuracy up to the largest concentration", {
  set.seed(4)
  # The deviation from the mean is approximately normal with sd 1/sqrt(kappa).
  for (kappa in c(1e10, 1e15, 1e200, .Machine$double.xmax)) {
    x <- rvm(4000, 0, kappa)
    z <- x * sqrt(kappa)
    expect_gt(suppressWarnings(ks.test(z, "pnorm")$p.value), 0.01)
  }
  # Concentrated at mu, not uniform (4 kappa^2 overflowed once).
  x <- rvm(1e4, 1, 1e200)
  expect_lt(max(abs(x - 1)), 1e-90)
  expect_identical(rvm(3, 2, Inf), c(2, 2, 2))
  expect_identical(rvm(2, pi, Inf), c(-pi, -pi))
})

test_that("rvm is reproducible, the same on any thread count, and advances R's generator", {
  n <- 3 * 4096 + 77  # several blocks and a part block
  set.seed(11); a <- rvm(n, 1, 3)
  set.seed(11); b <- rvm(n, 1, 3, threads = 2)
  expect_identical(a, b)
  # The draws of the per-draw parameter path are those of the single pair.
  set.seed(11); p <- rvm(n, rep(1, n), c(3, 3))
  expect_identical(p, a)
  set.seed(11); expect_identical(rvm(n, rep(1, n), c(3, 3), threads = 2), a)
  # rvm takes two values from R's generator, as runif(2) does.
  set.seed(11); invisible(rvm(10, 0, 1)); after <- runif(3)
  set.seed(11); invisible(runif(2)); expect_identical(runif(3), after)
  set.seed(12); expect_false(identical(rvm(n, 1, 3), a))
  # n = 0 leaves the generator alone, as rnorm(0) does.
  set.seed(11); invisible(rvm(0)); expect_identical(runif(2), {set.seed(11); runif(2)})
  old <- options(vanomir.threads = 2L)
  on.exit(options(old))
  set.seed(11); expect_identical(rvm(n, 1, 3), a)
})

test_that("rvm recycles mu and kappa like rnorm", {
  set.seed(8)
  mu <- c(-2, 2, 0.5)
  kappa <- c(50, 5, 0)
  x <- rvm(3e4, mu, kappa)
  for (j in 1:3) {
    xj <- x[seq(j, length(x), by = 3)]
    rbar <- mean(cos(xj - mu[j]))
    ref <- if (kappa[j] > 0) besselI(kappa[j], 1, TRUE) / besselI(kappa[j], 0, TRUE) else 0
    expect_lt(abs(rbar - ref), 0.02)
  }
  expect_warning(y <- rvm(4, c(0, NA, Inf, 1), c(1, 1, 1, -1)), "NAs produced")
  expect_true(is.finite(y[1]))
  expect_true(is.na(y[2]) && !is.nan(y[2]))
  expect_true(is.nan(y[3]) && is.nan(y[4]))
  expect_warning(e <- rvm(2, numeric(0)), "NAs produced")
  expect_identical(e, c(NA_real_, NA_real_))
  # Parameters beyond the n-th are not used, so they raise no warning.
  expect_silent(rvm(1, c(0, NA)))
})

test_that("rvm's non-finite parameters give what rnorm's give", {
  # mu, kappa, what each draw is, whether there is a warning. An infinite
  # mu is NaN as rnorm(1, Inf) is, whatever kappa; kappa = Inf is the point
  # mass at mu.
  cases <- list(
    list(Inf, 1, "NaN", TRUE), list(-Inf, 1, "NaN", TRUE),
    list(Inf, Inf, "NaN", TRUE), list(Inf, 0, "NaN", TRUE),
    list(-Inf, 1e300, "NaN", TRUE), list(0.5, -1, "NaN", TRUE),
    list(0.5, -Inf, "NaN", TRUE), list(NaN, 1, "NaN", TRUE),
    list(0.5, NaN, "NaN", TRUE), list(NA, 1, "NA", TRUE),
    list(0.5, NA, "NA", TRUE), list(0.5, Inf, "mu", FALSE),
    list(-2, Inf, "mu", FALSE))
  kinds <- function(v, mu) {
    ifelse(is.nan(v), "NaN", ifelse(is.na(v), "NA",
                                    ifelse(v == mu, "mu", "other")))
  }
  for (cs in cases) {
    mu <- cs[[1]]
    kappa <- cs[[2]]
    label <- sprintf("rvm(n, %s, %s)", mu, kappa)
    # One parameter pair (the single-pair loop, also through a team), and
    # the pair among finite ones (the recycling loop).
    for (n in c(5, 6000)) {
      if (cs[[4]]) {
        expect_warning(v <- rvm(n, mu, kappa, threads = 2), "NAs produced")
      } else {
        expect_silent(v <- rvm(n, mu, kappa, threads = 2))
      }
      expect_identical(unique(kinds(v, mu)), cs[[3]], label = label)
    }
    w <- suppressWarnings(rvm(6, c(0, mu), c(1, kappa)))
    expect_identical(unique(kinds(w[c(2, 4, 6)], mu)), cs[[3]], label = label)
    expect_true(all(is.finite(w[c(1, 3, 5)])), label = label)
  }
})

test_that("rvm is sized like rnorm, up to R's longest vector", {
  expect_identical(rvm(0), numeric(0))
  expect_length(rvm(c(9, 9, 9)), 3L)
  expect_length(rvm(5L, 1L, 2L), 5L)
  expect_null(attributes(rvm(3, c(mu = 1), c(kappa = 2))))
  # Counts above the integer range pass the check (not allocated here).
  expect_identical(vanomir:::draw_count(3e9, NULL), 3e9)
  expect_identical(vanomir:::draw_count(2^52, NULL), 2^52)
  expect_error(rvm(2^52 + 2^40), "'n' must be at most 4503599627370496")
})

test_that("rvm argument errors", {
  expect_snapshot(error = TRUE, {
    rvm(-1)
    rvm(2.5)
    rvm(NA)
    rvm("a")
    rvm(Inf)
    rvm(3, mu = "a")
    rvm(3, kappa = list(1))
    rvm(3, threads = 0)
  })
})

test_that("a huge mean direction is reduced without warnings", {
  set.seed(1)
  a <- rvm(50, mu = 1e308, kappa = 3)
  set.seed(1)
  b <- rvm(50, mu = atan2(sin(1e308), cos(1e308)), kappa = 3)
  expect_identical(a, b)
})
