# The reference table: mpmath at 60 digits (data-raw/pvm_ref.py).
pvm_ref <- read.csv(test_path("pvm-ref.csv"), comment.char = "#")

# The rows of the table in `units`: both tails, the smaller one to 1e-13
# relative wherever it is above 1e-300 (the larger one is then right to the
# last bits as well), and the logs everywhere, also far beyond the underflow
# of the probability.
expect_table <- function(r, units) {
  at <- function(lower.tail, log.p) {
    pvm(r$q, r$mu, r$kappa, r$from, lower.tail, log.p, units = units)
  }
  for (tail in c("lower", "upper")) {
    p <- at(tail == "lower", FALSE)
    ok <- r[[tail]] >= 1e-300
    expect_lte(max(rel_err(p[ok], r[[tail]][ok])), 1e-13, label = tail)
    l <- at(tail == "lower", TRUE)
    expect_lte(max(rel_err(l, r[[paste0("log_", tail)]])), 1e-13,
               label = paste("log", tail))
  }
}

test_that("pvm matches the high-precision table in both tails and in logs", {
  r <- pvm_ref[pvm_ref$units == "radians", ]
  expect_table(r, "radians")
  expect_true(any(r$log_lower < -1e4) && any(r$log_upper < -1e4))
})

test_that("pvm keeps arcs a few ulps long, or a few ulps short of the turn", {
  # q a few ulps past `from`, or a few ulps before the end of the turn, from
  # random mean directions: the arc is q - from exactly, and its complement
  # ends at from + 2 pi itself, not at R's 2 * pi (2.4e-16 short).
  r <- pvm_ref[pvm_ref$units == "radians", ]
  short <- pmin(r$lower, r$upper) < 1e-14 & r$kappa <= 30
  expect_gte(sum(short), 40)
  expect_table(r[short, ], "radians")
  # Two of them, where the arc once lost its piece up to the anti-mode:
  # the uniform limit 2^-50 / (2 pi), up to kappa = 1e-12 relative, and an
  # arc of 4.67e-16 before the end (relative: both are far below any
  # absolute tolerance).
  mu <- -2.3826737716794013
  expect_lte(rel_err(pvm(mu - pi + 2^-50, mu, 1e-12), 2^-50 / (2 * pi)), 2e-12)
  i <- which(r$q == 1.141592653589793 & r$mu == -2)
  expect_length(i, 1)
  expect_lte(rel_err(pvm(r$q[i], -2, 1, lower.tail = FALSE), r$upper[i]), 1e-13)
})

test_that("pvm in degrees takes its differences in degrees", {
  # Arcs of 1e-10 to 0.5 degrees after `from` or before the end of the turn,
  # and ends near the mode for kappa up to 1e12: the difference of the
  # degrees is exact, and one rounding of its conversion stays relative.
  r <- pvm_ref[pvm_ref$units == "degrees", ]
  expect_gte(nrow(r), 80)
  expect_table(r, "degrees")
})

test_that("pvm at the ends of the arc, at the mode and for kappa 0 and Inf", {
  for (kappa in c(0, 1e-300, 1e-18, 1e-17, 0.5, 40, 1e6, 1e300,
                  .Machine$double.xmax, Inf)) {
    expect_identical(pvm(c(-1, 2.5), c(2, 0.1), kappa, from = c(-1, 2.5)), c(0, 0))
    expect_identical(pvm(0.3, 0.3, kappa), 0.5)
    expect_identical(pvm(0.3, 0.3, kappa, lower.tail = FALSE), 0.5)
    # Just below the end of the turn, nearly everything.
    expect_equal(pvm(1 + 2 * pi - 1e-9, 0.2, kappa, from = 1), 1, tolerance = 1e-8)
  }
  q <- c(-3, -1, 0, 0.4, 2, 3.1)
  expect_equal(pvm(q, 1, 0), (q + pi - 1) %% (2 * pi) / (2 * pi), tolerance = 1e-15)
  expect_equal(pvm(q, 1, 0, from = 0, lower.tail = FALSE, log.p = TRUE),
               log1p(-(q %% (2 * pi)) / (2 * pi)), tolerance = 1e-15)
  expect_identical(pvm(c(-1e-300, 1e-300), 0, Inf), c(0, 1))
  expect_identical(pvm(c(-1e-300, 1e-300), 0, Inf, log.p = TRUE), c(-Inf, 0))
  # Huge concentrations: finite logs, no NaN, the point mass in the limit.
  l <- pvm(-1e-100, 0, c(1e300, .Machine$double.xmax), log.p = TRUE)
  expect_true(all(is.finite(l)) && all(l < -1e99))
  expect_identical(pvm(1e-100, 0, c(1e300, .Machine$double.xmax)), c(1, 1))
})

test_that("pvm on arcs about the mode for kappa near the largest double", {
  # Arcs of a few standard deviations, 1 / sqrt(kappa), at and around the
  # mode: the scaled chord is normal to far below the last bit there.
  z <- c(0.25, 1, 3)
  for (kappa in c(8.9e307, 1e308, .Machine$double.xmax)) {
    t <- z / sqrt(kappa)
    expect_equal(pvm(t, 0, kappa, from = -t), 2 * pnorm(z) - 1, tolerance = 1e-14)
    expect_equal(pvm(t, 0, kappa, from = 0), pnorm(z) - 0.5, tolerance = 1e-14)
    expect_equal(pvm(t, 0, kappa, from = -t, lower.tail = FALSE, log.p = TRUE),
                 log(2 * pnorm(-z)), tolerance = 1e-14)
  }
})

test_that("pvm is symmetric, periodic and agrees with integrating the density", {
  t <- c(1e-8, 0.01, 0.5, 1, 2, 3, 3.14)
  for (kappa in c(1e-10, 0.3, 2, 41, 500)) {
    expect_equal(pvm(0.7 + t, 0.7, kappa) + pvm(0.7 - t, 0.7, kappa), rep(1, 7),
                 tolerance = 1e-15)
    expect_equal(pvm(0.7 + t, 0.7, kappa, lower.tail = FALSE),
                 pvm(0.7 - t, 0.7, kappa), tolerance = 1e-14)
    # t + 4 pi is rounded: the tails move with it, by up to 1e-12 at 500.
    expect_equal(pvm(t + 4 * pi, 0.7, kappa), pvm(t, 0.7, kappa), tolerance = 1e-12)
  }
  for (kappa in c(0.5, 4)) {
    ref <- integrate(dvm, 1, 2.5, mu = 1.2, kappa = kappa, rel.tol = 1e-12)$value
    expect_equal(pvm(2.5, 1.2, kappa, from = 1), ref, tolerance = 1e-10)
    # An arc through the anti-mode, from the other common convention.
    ref <- integrate(dvm, 0, 5.9, mu = 4, kappa = kappa, rel.tol = 1e-12)$value
    expect_equal(pvm(5.9, 4, kappa, from = 0), ref, tolerance = 1e-10)
  }
})

# How far f is from smooth across x0: the third difference of f over
# x0 + (-3, -1, 1, 3) h, relative to f(x0). A smooth f gives O(h^3); a jump
# of relative size J at x0 gives about J.
jump_at <- function(f, x0, h) {
  v <- f(x0 + c(-3, -1, 1, 3) * h)
  abs(v[4] - 3 * v[3] + 3 * v[2] - v[1]) / abs(f(x0))
}

test_that("pvm is monotone in q and continuous where its method switches", {
  # Up to the end of the turn, short of its two ends.
  q <- seq(-pi, pi, length.out = 20001)[-c(1, 20001)]
  for (kappa in c(1e-18, 1e-17, 1e-3, 1, 39.9, 40.1, 1e3, 1e6)) {
    p <- pvm(q, 0, kappa)
    expect_true(all(diff(p) >= 0), label = paste("increasing at kappa", kappa))
    expect_true(all(diff(pvm(q, 0, kappa, log.p = TRUE)) >= 0))
    expect_true(all(diff(pvm(q, 0, kappa, lower.tail = FALSE)) <= 0))
  }
  # The switches in kappa: uniform at 1e-18 and below, the half-turn
  # integral cut off above 40.
  for (k0 in c(1e-18, 40)) {
    for (q0 in c(-2, -0.5, 1)) {
      expect_lt(jump_at(function(k) pvm(q0, 0, k), k0, 1e-7 * k0), 1e-13)
    }
  }
  # The switches in q, at distances t from mu where, for the pieces [t, pi]
  # of the default arcs, kappa cos^2(t/2) is 40 (cut-off), 12 and 6 (rules
  # of the halves), 10 (one rule or two) and 3 (rule of the one), where t is
  # pi/2 (which chord is nearer its singular end) and where kappa sin^2(t/2)
  # is 8 (the exponent in long double).
  for (kappa in c(15, 100)) {
    cos2 <- c(40, 12, 10, 6, 3) / kappa
    t <- c(2 * acos(sqrt(cos2[cos2 < 1])), pi / 2, 2 * asin(sqrt(8 / kappa)))
    for (t0 in t) {
      for (lower in c(TRUE, FALSE)) {
        f <- function(q) pvm(q, 0, kappa, lower.tail = lower)
        g <- function(q) pvm(q, 0, kappa, lower.tail = lower, log.p = TRUE)
        for (side in c(-1, 1)) {
          expect_lt(jump_at(f, side * t0, 1e-7), 1e-13)
          expect_lt(jump_at(g, side * t0, 1e-7), 1e-13)
        }
      }
    }
  }
  # The larger tail from the smaller one, at the mode.
  expect_lt(jump_at(function(q) pvm(q, 0, 3), 0, 1e-7), 1e-13)
  expect_lt(jump_at(function(q) pvm(q, 0, 3, log.p = TRUE), 0, 1e-7), 1e-13)
})

test_that("pvm's Fourier series joins the quadrature and its own routes smoothly", {
  # The series serves kappa up to 3: across that switch, on arcs from the
  # default start (each tail one series term) and from other starts (the
  # series' differences or the quadrature), in both tails and in logs.
  for (from in list(NULL, 1, -2.5)) {
    for (q0 in c(-2, -0.5, 2)) {
      f <- function(k) {
        if (is.null(from)) pvm(q0, 0, k) else pvm(q0, 0, k, from = from)
      }
      expect_lt(jump_at(f, 3, 3e-7), 1e-13)
      g <- function(k) pvm(q0, 0, k, lower.tail = FALSE, log.p = TRUE)
      expect_lt(jump_at(g, 3, 3e-7), 1e-13)
    }
  }
  # The default start's route stops 1e-5 from either end of the turn and
  # from the mode; phi - sin(phi) changes form at phi = 1.
  for (kappa in c(0.5, 2.9)) {
    for (q0 in c(-pi + 1e-5, pi - 1e-5, -1e-5, 1e-5, -pi + 1, pi - 1)) {
      for (lower in c(TRUE, FALSE)) {
        f <- function(q) pvm(q, 0.4, kappa, lower.tail = lower)
        expect_lt(jump_at(f, 0.4 + q0, 1e-8), 1e-13)
      }
    }
  }
  # Against the density's integral on arcs that start anywhere: the pieces
  # whose far end holds at most half the tail of their near end are the
  # series' differences, the others the quadrature's.
  set.seed(21)
  for (kappa in c(0.05, 1, 2.9)) {
    for (i in 1:6) {
      from <- runif(1, -pi, pi)
      q <- from + runif(1, 0.01, 2 * pi - 0.01)
      ref <- integrate(dvm, from, q, mu = 0.3, kappa = kappa, rel.tol = 1e-13,
                       subdivisions = 200)$value
      expect_equal(pvm(q, 0.3, kappa, from = from), ref, tolerance = 1e-11)
    }
  }
})

test_that("pvm gives the same bits in vector lanes, one at a time and on any thread count", {
  q <- c(seq(-10, 10, length.out = 6001), 0.3 - pi + c(1e-5, 2e-5), 0.3 + pi - 1e-5,
         NA, NaN, 0.3, 0.3 + 1e-5)
  for (kappa in c(1e-10, 0.5, 2.9)) {
    one <- pvm(q, 0.3, kappa, threads = 1)
    expect_identical(pvm(q, 0.3, kappa, threads = 2), one)
    # A kappa per element takes the scalar route, element by element.
    expect_identical(pvm(q, 0.3, rep(kappa, length(q))), one)
    expect_identical(pvm(q, 0.3, kappa, log.p = TRUE, lower.tail = FALSE),
                     pvm(q, 0.3, rep(kappa, length(q)), log.p = TRUE, lower.tail = FALSE))
  }
})

test_that("pvm reduces starts and directions near the largest double exactly", {
  # from - mu beyond the doubles: each reduced modulo R's 2 * pi (exactly)
  # first; the table's value reduces 1e308 and -2e308 themselves in mpmath.
  r <- pvm_ref[pvm_ref$units == "radians" & abs(pvm_ref$mu) == 1e308, ]
  expect_identical(nrow(r), 2L)
  expect_equal(pvm(r$q, r$mu, r$kappa, from = r$from), r$lower, tolerance = 1e-13)
  expect_equal(pvm(r$q, r$mu, r$kappa, from = r$from, lower.tail = FALSE), r$upper,
               tolerance = 1e-13)
})

test_that("pvm ends for starts and directions near the largest double", {
  # Each of these once looped without end reducing from - mu into a turn.
  cases <- data.frame(mu = c(0, 1e308, -1e308, 1.7e308, 0),
                      from = c(1e308, 0, 1e308, -1.7e308, -1e308))
  for (i in seq_len(nrow(cases))) {
    lo <- pvm(1, cases$mu[i], 1, from = cases$from[i])
    up <- pvm(1, cases$mu[i], 1, from = cases$from[i], lower.tail = FALSE)
    expect_true(lo >= 0 && lo <= 1)
    expect_equal(lo + up, 1, tolerance = 1e-15)
  }
  # A start of many turns gives the probability of the start a whole number
  # of turns back, up to the rounding of 1e10 - 2 pi m in R.
  m <- 1591549430
  expect_equal(pvm(1, 0, 1, from = 1e10), pvm(1, 0, 1, from = 1e10 - 2 * pi * m),
               tolerance = 1e-6)
})

test_that("pvm recycles like pnorm and keeps NA and NaN", {
  expect_identical(pvm(numeric(0)), numeric(0))
  expect_identical(pvm(1, kappa = numeric(0)), numeric(0))
  expect_identical(pvm(c(0.1, 0.2), mu = c(0, 1, 2, 3), kappa = 2),
                   pvm(c(0.1, 0.2, 0.1, 0.2), mu = 0:3, kappa = 2))
  expect_identical(pvm(0.5, kappa = c(1, 2, 3)),
                   c(pvm(0.5, kappa = 1), pvm(0.5, kappa = 2), pvm(0.5, kappa = 3)))
  expect_warning(pvm(1:3, mu = 1:2), "multiple")
  x <- c(a = 0, b = NA, c = NaN, d = 1)
  p <- pvm(x, 0.2, 2)
  expect_identical(names(p), names(x))
  expect_true(is.na(p[["b"]]) && !is.nan(p[["b"]]))
  expect_true(is.nan(p[["c"]]))
  expect_true(is.na(pvm(1, mu = NA)) && !is.nan(pvm(1, mu = NA)))
  expect_true(all(is.na(pvm(1:2, kappa = c(NA, NaN)))))
  m <- matrix(c(0, 1, 2, 3), 2)
  expect_identical(dim(pvm(m)), dim(m))
  expect_warning(neg <- pvm(c(1, 2), kappa = c(1, -1)), "NaNs produced")
  expect_true(is.nan(neg[2]) && !is.na(neg[1]))
  expect_warning(inf <- pvm(c(1, Inf)), "NaNs produced")
  expect_true(is.nan(inf[2]))
  expect_silent(pvm(c(1, NA)))
  # Huge angles: reduced in one step, not a turn at a time.
  big <- pvm(c(1, 1e308, -1e300), mu = c(1e308, 0.5, 1e20), kappa = 2)
  expect_true(all(big >= 0 & big <= 1))
  expect_true(all(is.finite(qvm(0.3, mu = c(1e308, -1e300), kappa = 2))))
})

test_that("pvm does not depend on the thread count", {
  q <- seq(-10, 10, length.out = 5001)
  k <- rep(c(0.5, 30, 1e5), length.out = 5001)
  expect_identical(pvm(q, 0.3, k, threads = 1), pvm(q, 0.3, k, threads = 2))
})

test_that("pvm argument errors", {
  expect_snapshot(error = TRUE, {
    pvm("a")
    pvm(1, mu = "0")
    pvm(1, kappa = list(1))
    pvm(1, from = NULL)
    pvm(1, lower.tail = NA)
    pvm(1, log.p = 1)
    pvm(1, threads = 0)
  })
})
