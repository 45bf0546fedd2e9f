test_that("circ_density is registered with 6 arguments", {
  routines <- getDLLRegisteredRoutines("vanomir")$.Call
  expect_equal(routines$circ_density$numParameters, 6L)
})

test_that("log-density and density match the closed form over a grid", {
  y <- seq(-10, 10, length.out = 41)
  for (t1 in c(-20, -1, 0, 0.3, 5, 20)) {
    for (t2 in seq(-30, 6, by = 1.5)) {
      ref <- ref_logdens_native(y, t1, t2)
      lp <- call_density(y, c(t1, t2), log = TRUE)
      expect_lt(max(rel_err(lp, ref)), 1e-12)
      d <- call_density(y, c(t1, t2), log = FALSE)
      big <- exp(ref) > 1e-300
      expect_lt(max(rel_err(d[big], exp(ref[big]))), 1e-12)
      expect_true(all(d[!big] < 1e-299))
      # Sums of mixed signs: compare against the size of the terms.
      s <- call_density(y, c(t1, t2), log = TRUE, sum = TRUE)
      expect_lt(abs(s - sum(ref)) / sum(abs(ref)), 1e-12)
      sd <- call_density(y, c(t1, t2), log = FALSE, sum = TRUE)
      expect_lt(abs(sd - sum(exp(ref))) / sum(exp(ref)), 1e-12)
    }
  }
})

test_that("per-observation values do not depend on the thread count", {
  theta <- c(0.7, 1.2)
  for (n in c(7L, 1001L)) {
    y <- seq(-4, 4, length.out = n)
    for (log in c(TRUE, FALSE)) {
      one <- call_density(y, theta, log = log, threads = 1L)
      # 3 and n + 5 threads on purpose: uneven blocks and empty blocks.
      for (th in c(2L, 3L, n + 5L)) {
        expect_identical(call_density(y, theta, log = log, threads = th), one)
        expect_equal(call_density(y, theta, log = log, sum = TRUE, threads = th),
                     sum(one), tolerance = 1e-13)
      }
    }
  }
})

test_that("flags read as integers: nonzero and NA are true", {
  y <- c(-1, 0.5, 2)
  theta <- c(0.1, 0.2)
  lp <- ref_logdens_native(y, 0.1, 0.2)
  for (flag in list(TRUE, 1L, 2L, NA, NA_integer_)) {
    expect_equal(call_density(y, theta, log = flag), lp, tolerance = 1e-14)
  }
  for (flag in list(FALSE, 0L)) {
    expect_equal(call_density(y, theta, log = flag), exp(lp), tolerance = 1e-14)
  }
  expect_length(call_density(y, theta, sum = 2L), 1L)
  expect_length(call_density(y, theta, sum = NA), 1L)
  expect_length(call_density(y, theta, sum = 0L), 3L)
})

test_that("empty and single-observation inputs", {
  expect_identical(call_density(numeric(0), c(0, 0)), numeric(0))
  expect_identical(call_density(numeric(0), c(0, 0), sum = TRUE), 0)
  expect_identical(call_density(numeric(0), c(0, 0), log = FALSE, sum = TRUE), 0)
  for (log in c(TRUE, FALSE)) {
    expect_identical(call_density(1.3, c(0.4, 1), log = log, sum = TRUE),
                     call_density(1.3, c(0.4, 1), log = log))
  }
})

test_that("underflowing concentration gives the uniform density", {
  y <- c(-3, 0, 1, 100)
  expect_identical(call_density(y, c(2, -800)), rep(-1.837877, 4))
  # The density's exp may come from a vector exp, a few ulp from R's.
  d <- call_density(y, c(2, -800), log = FALSE)
  expect_identical(d, rep(d[1], 4))
  expect_equal(d[1], exp(-1.837877), tolerance = 1e-15)
})

test_that("the extremes of the density and periodicity", {
  theta <- c(0.5, 2)
  mu <- 2 * atan(0.5)
  k <- exp(2)
  c0 <- -1.837877 - log(besselI(k, 0, expon.scaled = TRUE))
  v <- call_density(c(mu, mu + pi, mu + 6 * pi), theta)
  expect_equal(v[1], c0, tolerance = 1e-15)
  expect_equal(v[2], c0 - 2 * k, tolerance = 1e-15)
  expect_equal(v[3], v[1], tolerance = 1e-13)
})

test_that("NaN propagates and unread arguments do not matter", {
  y <- c(0, NA, NaN, 1)
  v <- call_density(y, c(0, 1))
  expect_true(all(is.na(v[2:3])) && all(is.finite(v[c(1, 4)])))
  expect_true(is.na(call_density(y, c(0, 1), sum = TRUE)))
  expect_true(all(is.nan(call_density(c(0, 1), c(NaN, 1)))))
  ref <- call_density(c(0, 1), c(0.2, 0.3))
  expect_identical(.Call("circ_density", c(0, 1), c(0.2, 0.3, 99), "anything",
                         TRUE, FALSE, 1L, PACKAGE = "vanomir"), ref)
})

test_that("the result is a fresh plain numeric vector", {
  y <- c(0.1, 0.2)
  v <- call_density(y, c(0, 0))
  expect_null(attributes(v))
  expect_type(v, "double")
  expect_identical(y, c(0.1, 0.2))
})

test_that("short arguments are R errors naming the argument", {
  expect_snapshot(error = TRUE, {
    call_density(1, 0.5)
    call_density(1, c(0, 0), log = logical(0))
    call_density(1, c(0, 0), sum = integer(0))
    call_density(1, c(0, 0), threads = integer(0))
  })
})

test_that("any requested thread count is safe", {
  y <- seq(-2, 2, length.out = 101)
  one <- call_density(y, c(0.3, 0.1))
  # Huge requests are capped; zero, negative and NA run on one thread.
  for (th in c(0L, -5L, NA_integer_, 100000L, .Machine$integer.max)) {
    expect_identical(call_density(y, c(0.3, 0.1), threads = th), one)
  }
})

test_that("a kernel called in a forked child neither hangs nor changes", {
  skip_if_not(has_fork())
  y <- seq(-3, 3, length.out = 5000)
  ref <- call_density(y, c(0.2, 0.4), threads = 1L)
  # Start the parent's thread pool, then fork.
  expect_identical(call_density(y, c(0.2, 0.4), threads = 2L), ref)
  job <- parallel::mcparallel({
    inner <- parallel::mclapply(1:4, function(i) {
      call_density(y, c(0.2, 0.4), threads = 2L)
    }, mc.cores = 2)
    list(call_density(y, c(0.2, 0.4), threads = 2L), inner)
  })
  res <- collect_within(list(job), 60)
  expect_length(res, 1L)
  out <- res[[1]]
  expect_identical(out[[1]], ref)
  for (v in out[[2]]) expect_identical(v, ref)
})

test_that("large concentrations keep an exact normalising term", {
  # log(I0(k) e^-k) and I1(k)/I0(k) from mpmath at 40 digits:
  # mp.log(mp.besseli(0, k)) - k and mp.besseli(1, k) / mp.besseli(0, k).
  ref <- data.frame(
    kappa = c(99999.5, 1e5, 2e5, 1e6, 1e10, 1e15),
    log_i0e = c(-6.6753975156710367721, -6.6754000156835368867,
                -7.0219742309681970984, -7.8266936871867472938,
                -12.431863998162401162, -18.188326730660015247),
    ratio = c(0.99999499996249962499, 0.999994999987499875,
              0.99999749999687498437, 0.99999949999987499987,
              0.99999999995, 0.9999999999999995)
  )
  for (i in seq_len(nrow(ref))) {
    theta <- c(0.3, log(ref$kappa[i]))
    mu <- 2 * atan(0.3)
    k <- exp(theta[2])
    lp <- call_density(c(mu, mu + 1e-3), theta)
    expect_equal(lp[1], -1.837877 - ref$log_i0e[i], tolerance = 1e-13)
    expect_equal(lp[2], (cos(1e-3) - 1) * k - 1.837877 - ref$log_i0e[i],
                 tolerance = 1e-9)
    expect_equal(call_score(mu, theta)[1, 2], (1 - ref$ratio[i]) * k,
                 tolerance = 1e-9)
  }
})

test_that("the density at mu and kappa is the closed form with log(2 pi) in full", {
  routines <- getDLLRegisteredRoutines("vanomir")$.Call
  expect_identical(routines$circ_density_mu_kappa$numParameters, 6L)
  dens <- function(y, mu, kappa, log, sum, threads = 1L) {
    .Call("circ_density_mu_kappa", y, mu, kappa, log, sum, threads,
          PACKAGE = "vanomir")
  }
  y <- seq(-4, 4, length.out = 5001)
  for (p in list(c(0.3, 2), c(-2, 0), c(1, 50), c(0, 1e6))) {
    ref <- ref_logdens(y, p[1], p[2])
    if (p[2] > 1e5) {
      # Beyond R's besselI: log(I0(1e6) e^-1e6) from mpmath at 50 digits,
      # and cos(d) - 1 as -2 sin^2(d/2).
      ref <- -2 * p[2] * sin((y - p[1]) / 2)^2 - log(2 * pi) +
        7.8266936871867472937692
    }
    label <- paste(p, collapse = " ")
    expect_equal(dens(y, p[1], p[2], TRUE, FALSE), ref, tolerance = 1e-13,
                 label = label)
    expect_equal(dens(y, p[1], p[2], FALSE, FALSE), exp(ref), tolerance = 1e-13,
                 label = label)
    expect_equal(dens(y, p[1], p[2], TRUE, TRUE, 2L), sum(ref),
                 tolerance = 1e-13, label = label)
    # Sums are formed in fixed blocks: the same bits on any thread count.
    expect_identical(dens(y, p[1], p[2], TRUE, TRUE, 2L),
                     dens(y, p[1], p[2], TRUE, TRUE, 1L), label = label)
  }
  expect_identical(dens(numeric(0), 0, 1, TRUE, TRUE), 0)
  expect_identical(dens(numeric(0), 0, 1, TRUE, FALSE), numeric(0))
})

test_that("the routines at mu and kappa reject short arguments and a negative kappa", {
  expect_snapshot(error = TRUE, {
    .Call("circ_density_mu_kappa", 1, numeric(0), 2, TRUE, FALSE, 1L,
          PACKAGE = "vanomir")
    .Call("circ_density_mu_kappa", 1, 0, -1, TRUE, FALSE, 1L,
          PACKAGE = "vanomir")
    .Call("circ_score_mu_kappa", 1, 0, numeric(0), FALSE, 1L,
          PACKAGE = "vanomir")
    .Call("circ_score_mu_kappa", 1, 0, -Inf, TRUE, 1L, PACKAGE = "vanomir")
  })
})
