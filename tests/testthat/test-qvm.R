# The smallest j such that p lies between pvm at j ulps below and above q.
# The arc's ends are taken as limits from inside the turn (beyond them pvm
# wraps round): where a tail is below the probability of one ulp of arc, the
# quantile is the end itself.
ulps_off <- function(q, p, mu, kappa, from = mu - pi, lower.tail = TRUE,
                     log.p = FALSE) {
  top <- from + 2 * pi
  at <- function(x) {
    if (x <= from || x >= top) {
      v <- as.numeric((x >= top) == lower.tail)
      return(if (log.p) log(v) else v)
    }
    pvm(x, mu, kappa, from, lower.tail, log.p)
  }
  vapply(seq_along(q), function(i) {
    for (j in 0:16) {
      e <- j * 2^-52 * max(abs(q[i]), 2^-1021)
      a <- at(q[i] - e)
      b <- at(q[i] + e)
      if (min(a, b) <= p[i] && p[i] <= max(a, b)) return(j)
    }
    NA_real_
  }, 1)
}

test_that("qvm hits p to a few ulps, in both tails, in logs, for every kappa", {
  p <- c(1e-300, 1e-100, 1e-10, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-12)
  for (kappa in c(0, 1e-5, 0.5, 2, 30, 1e3, 1e6, 1e100, 1e300)) {
    for (lower in c(TRUE, FALSE)) {
      q <- qvm(p, 0.4, kappa, lower.tail = lower)
      expect_true(all(q >= 0.4 - pi & q <= 0.4 + pi))
      expect_lte(max(ulps_off(q, p, 0.4, kappa, lower.tail = lower)), 8)
    }
  }
  # Log probabilities far beyond the underflow.
  lp <- c(-1e5, -5000, -700, -3, -1e-20)
  for (kappa in c(1e4, 1e8)) {
    q <- qvm(lp, 0, kappa, log.p = TRUE)
    expect_lte(max(ulps_off(q, lp, 0, kappa, log.p = TRUE)), 8)
  }
  # Another start of the arc.
  q <- qvm(c(0.01, 0.4, 0.9), 2, 3, from = 0)
  expect_lte(max(ulps_off(q, c(0.01, 0.4, 0.9), 2, 3, from = 0)), 8)
  expect_true(all(q >= 0 & q <= 2 * pi))
})

test_that("qvm at 0, 1/2 and 1, and for kappa 0 and Inf", {
  for (kappa in c(0, 1e-8, 1, 50, 1e10, Inf)) {
    expect_identical(qvm(c(0, 0.5, 1), 1.3, kappa), c(1.3 - pi, 1.3, 1.3 - pi + 2 * pi))
    expect_identical(qvm(c(0, 1), 1.3, kappa, lower.tail = FALSE),
                     c(1.3 - pi + 2 * pi, 1.3 - pi))
    expect_identical(qvm(c(-Inf, 0), 1.3, kappa, log.p = TRUE),
                     c(1.3 - pi, 1.3 - pi + 2 * pi))
  }
  expect_equal(qvm(c(0.1, 0.25, 0.9), 0, 0, from = 0), 2 * pi * c(0.1, 0.25, 0.9),
               tolerance = 1e-15)
  expect_identical(qvm(c(0.1, 0.9), 2, Inf, from = 0), c(2, 2))
})

test_that("pvm is 0 and 1 at the ends of the arc that qvm gives for 0 and 1", {
  cc <- function(x) structure(x, circularp = list(type = "angles",
    units = "degrees", template = "geographics", modulo = "2pi",
    zero = pi / 2, rotation = "clock"), class = c("circular", "numeric"))
  cases <- list(
    list(mu = 0, from = NULL, units = "radians"),
    list(mu = -2.3826737716794013, from = NULL, units = "radians"),
    list(mu = 1.3, from = -5.141592653589793, units = "radians"),
    list(mu = 2, from = 0.7, units = "radians"),
    list(mu = 20, from = NULL, units = "degrees"),
    list(mu = -123.5, from = 301.25, units = "degrees"),
    # Angles whose round trip through radians is not exact.
    list(mu = 235.26, from = -102.301, units = "degrees"),
    list(mu = 58.283, from = NULL, units = "degrees"),
    list(mu = cc(90), from = cc(0), units = "degrees"))
  for (cs in cases) {
    for (kappa in c(0, 1e-12, 4, 1e6, Inf)) {
      args <- list(mu = cs$mu, kappa = kappa, units = cs$units)
      if (!is.null(cs$from)) args$from <- cs$from
      p <- function(q, ...) unclass(do.call(pvm, c(list(q), args, list(...))))
      q <- function(x, ...) do.call(qvm, c(list(x), args, list(...)))
      label <- paste(unclass(cs$mu), kappa)
      for (lower in c(TRUE, FALSE)) {
        ends <- q(c(0, 1), lower.tail = lower)
        expect_identical(p(ends, lower.tail = lower), c(0, 1), label = label)
        expect_identical(p(ends, lower.tail = !lower), c(1, 0), label = label)
        expect_identical(p(ends, lower.tail = lower, log.p = TRUE), c(-Inf, 0),
                         label = label)
        expect_identical(q(c(-Inf, 0), lower.tail = lower, log.p = TRUE), ends)
      }
    }
  }
  # R's from + 2 pi with the default start: pi itself.
  expect_identical(pvm(pi, 0, 4), 1)
  expect_identical(pvm(pi, 0, 4, lower.tail = FALSE, log.p = TRUE), -Inf)
  expect_identical(pvm(180, 0, 4, units = "degrees", lower.tail = FALSE), 0)
  # Past R's from + 2 * pi, short of the exact end (2.4e-16 further): still
  # the whole turn, plainly and in a circular object's frame.
  past <- -6 + 2 * pi + (0:3) * 2^-54
  ccr <- structure(past, circularp = list(type = "angles", units = "radians",
    template = "none", modulo = "asis", zero = 1, rotation = "counter"),
    class = c("circular", "numeric"))
  for (x in list(past, ccr)) {
    expect_identical(pvm(x, 0.3, 4, from = -6), rep(1, 4))
    expect_identical(pvm(x, 0.3, 4, from = -6, lower.tail = FALSE), rep(0, 4))
  }
  # mu itself, in degrees as well.
  expect_identical(qvm(0.5, c(235.26, 31.94, -239.02), 3, units = "degrees"),
                   c(235.26, 31.94, -239.02))
})

test_that("qvm and vm_arc reach the normal limit for kappa near the largest double", {
  # The scaled chord is exactly normal to far below the last bit there:
  # q = qnorm(p) / sqrt(kappa), and pvm(q) = p.
  p <- c(1e-10, 0.1, 0.3, 0.9, 0.975)
  for (kappa in c(8.9e307, 1e308, 1.5e308, .Machine$double.xmax)) {
    ref <- qnorm(p) / sqrt(kappa)
    expect_lte(max(abs(qvm(p, 0, kappa) / ref - 1)), 8 * 2^-52)
    expect_equal(pvm(ref, 0, kappa), p, tolerance = 1e-14)
    expect_equal(pvm(ref, 0, kappa, lower.tail = FALSE, log.p = TRUE),
                 log1p(-p), tolerance = 1e-14)
    # Relative: the ends are near 1e-154, below any absolute tolerance.
    h <- qnorm(c(0.75, 0.975)) / sqrt(kappa)
    a <- vm_arc(c(0.5, 0.95), 0, kappa)
    expect_lte(max(rel_err(c(a), c(-h, h))), 8 * 2^-52)
  }
})

test_that("qvm(1/2) is mu and tiny kappa is the uniform distribution exactly", {
  mus <- c(-3, -1.1, 0, 0.1, 1.3, 2, 2.9, 1e5)
  for (kappa in c(1e-300, 1e-18, 1e-17, 1e-10, 1e-3)) {
    expect_identical(qvm(0.5, mus, kappa), mus, label = kappa)
    expect_identical(qvm(0.5, mus, kappa, lower.tail = FALSE), mus)
    expect_identical(qvm(log(0.5), mus, kappa, log.p = TRUE), mus)
  }
  # At kappa 1e-18 and below the density is constant to the last bit: the
  # quantiles and the distribution function are those of kappa = 0.
  p <- c(1e-200, 0.01, 0.3, 0.77, 0.999)
  q <- c(-3.1, -1, 0.25, 2, 3.1)
  for (kappa in c(1e-300, 1e-18)) {
    expect_identical(qvm(p, 0.4, kappa), qvm(p, 0.4, 0))
    expect_identical(pvm(q, 0.4, kappa), pvm(q, 0.4, 0))
    expect_identical(pvm(q, 0.4, kappa, from = 1, log.p = TRUE),
                     pvm(q, 0.4, 0, from = 1, log.p = TRUE))
  }
})

test_that("vm_arc is the shortest arc with the probability, centred at mu", {
  a <- vm_arc(c(0.5, 0.9, 0.95, 0.999999), mu = 1, kappa = c(2, 2, 40, 1e6))
  expect_equal(pvm(a[, "upper"], 1, c(2, 2, 40, 1e6)) -
                 pvm(a[, "lower"], 1, c(2, 2, 40, 1e6)),
               c(0.5, 0.9, 0.95, 0.999999), tolerance = 1e-14)
  expect_equal(a[, "upper"] - 1, 1 - a[, "lower"], tolerance = 1e-14)
  # Shorter than a shifted arc with the same probability.
  shifted <- qvm(pvm(a[1, "lower"] + 0.1, 1, 2) + 0.5, 1, 2)
  expect_gt(shifted - (a[1, "lower"] + 0.1), a[1, "upper"] - a[1, "lower"])
  expect_equal(unname(vm_arc(0.5, 0, 0)[1, ]), c(-pi / 2, pi / 2))
  expect_identical(unname(vm_arc(c(0, 1), 0.5, 3)), cbind(c(0.5, 0.5 - pi), c(0.5, 0.5 + pi)))
})

test_that("qvm recycles, keeps NA and NaN and warns of NaN made", {
  expect_identical(qvm(numeric(0)), numeric(0))
  expect_identical(qvm(c(0.2, 0.6), mu = c(0, 1, 2, 3)),
                   qvm(c(0.2, 0.6, 0.2, 0.6), mu = 0:3))
  x <- c(a = 0.1, b = NA, c = NaN)
  q <- qvm(x, 0, 2)
  expect_identical(names(q), names(x))
  expect_true(is.na(q[["b"]]) && !is.nan(q[["b"]]) && is.nan(q[["c"]]))
  expect_warning(bad <- qvm(c(0.5, 1.5, -0.1)), "NaNs produced")
  expect_true(all(is.nan(bad[2:3])))
  expect_warning(bad <- qvm(0.1, log.p = TRUE), "NaNs produced")
  expect_warning(qvm(0.5, kappa = -1), "NaNs produced")
  p <- seq(0, 1, length.out = 3001)
  k <- rep(c(0.5, 30, 1e5), length.out = 3001)
  expect_identical(qvm(p, 0.3, k, threads = 1), qvm(p, 0.3, k, threads = 2))
})

test_that("qvm and vm_arc argument errors", {
  expect_snapshot(error = TRUE, {
    qvm("a")
    qvm(0.5, kappa = "1")
    qvm(0.5, lower.tail = "yes")
    qvm(0.5, threads = 1.5)
    vm_arc(1.5)
    vm_arc(0.9, mu = "a")
  })
})

test_that("pvm, qvm and vm_arc in degrees and on circular objects", {
  q <- c(-170, -30, 0, 45, 179)
  expect_equal(pvm(q, 20, 3, units = "degrees"), pvm(q * pi / 180, 20 * pi / 180, 3),
               tolerance = 1e-14)
  expect_equal(pvm(q, 20, 3, from = 0, lower.tail = FALSE, units = "deg"),
               pvm(q * pi / 180, 20 * pi / 180, 3, from = 0, lower.tail = FALSE),
               tolerance = 1e-14)
  p <- c(0, 0.1, 0.5, 0.9, 1)
  expect_equal(qvm(p, 20, 3, units = "degrees"), qvm(p, 20 * pi / 180, 3) * 180 / pi,
               tolerance = 1e-14)
  expect_equal(qvm(c(0, 0.5, 1), 20, 3, units = "degrees"), c(-160, 20, 200))
  expect_equal(vm_arc(0.9, 20, 3, units = "degrees"),
               vm_arc(0.9, 20 * pi / 180, 3) * 180 / pi, tolerance = 1e-14)
  skip_if_not_installed("circular")
  # Clockwise from north: the arc from `from` to q runs clockwise, which is
  # the internal arc from q to `from` counter-clockwise.
  cc <- function(x) circular::circular(x, units = "degrees", rotation = "clock",
                                       zero = pi / 2)
  inner <- function(v) pi / 2 - v * pi / 180
  qc <- cc(c(10, 100, 250))
  expect_equal(pvm(qc, cc(90), 4, from = cc(0)),
               pvm(inner(0), inner(90), 4, from = inner(c(10, 100, 250))),
               tolerance = 1e-14)
  qq <- qvm(c(0.2, 0.7), cc(90), 4, from = cc(0))
  expect_s3_class(qq, "circular")
  expect_true(all(qq >= 0 & qq <= 360))
  expect_equal(pvm(qq, cc(90), 4, from = cc(0)), c(0.2, 0.7), tolerance = 1e-13)
})
