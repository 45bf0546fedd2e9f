# The exact null distributions behind rayleigh_test(): closed forms, the
# large-sample expansions where they are accurate, and simulation.

test_that("one and two angles: the closed forms, never outside [0, 1]", {
  # One angle: R is 1 (p = 1 whatever the angle); C0 = cos(y - mu), so
  # P(C0 >= c) = acos(c) / pi.
  for (y in c(0.5, -2, 3.1)) {
    expect_identical(rayleigh_test(y)$p.value, 1)
    expect_equal(rayleigh_test(y, mu = 0.2)$p.value, acos(cos(y - 0.2)) / pi,
                 tolerance = 1e-14)
  }
  # Two angles: R = 2 |cos(d / 2)| with d uniform, P(Rbar >= x) = (2 / pi)
  # acos(x); 0 at Rbar = 1.
  d <- c(0.3, 1.7, 2.9)
  for (dd in d) {
    rb <- rayleigh_test(c(1, 1 + dd))
    expect_equal(rb$p.value, 2 * acos(unname(rb$statistic)) / pi, tolerance = 1e-13)
  }
  expect_identical(vanomir:::rayleigh_pvalue(2, 1), 0)
  # Two equal angles: Rbar is 1 up to rounding, and so p is 0 up to the
  # (2 / pi) acos of that rounding.
  for (y in c(0.4, -2.5)) expect_lt(rayleigh_test(c(y, y))$p.value, 1e-7)
  # No p-value leaves [0, 1], for any small n over the whole range.
  x <- seq(0, 1, by = 1 / 64)
  for (n in 1:6) {
    p <- c(vanomir:::rayleigh_pvalue(n, x), vanomir:::vtest_p(n, 2 * x - 1))
    expect_true(all(p >= 0 & p <= 1), label = paste("n =", n))
  }
})

test_that("the far-tail cases the approximations clipped to 0 or got wrong", {
  # The V-test example of ?rayleigh_test: importance sampling gave
  # 4.6917e-6 +- 1.3e-9 and a Fourier integral 4.6933e-6.
  p <- rayleigh_test(c(350, 10, 20, 5, 340, 15), mu = 0, units = "degrees")$p.value
  expect_lt(abs(p - 4.6917e-6), 5 * 1.3e-9)
  expect_lt(abs(p / 4.6933e-6 - 1), 2e-5)
  # n = 50 just where the second-order correction used to be dropped: an
  # exact 2.847e-4 where exp(-n Rbar^2) gives 3.677e-4.
  expect_lt(abs(vanomir:::rayleigh_pvalue(50, 0.3977) / 2.847e-4 - 1), 1e-3)
  # Eight angles from Rbar = 0.94 up: positive and falling (the table has
  # the value at 0.94), and 0 only at 1.
  x <- c(0.94, 0.97, 0.99, 0.999, 1 - 1e-9)
  for (p in list(vanomir:::rayleigh_pvalue(8, x), vanomir:::vtest_p(8, x))) {
    expect_true(all(p > 0 & p < 1e-4))
    expect_true(all(diff(p) < 0))
  }
  expect_identical(vanomir:::rayleigh_pvalue(3, 1), 0)
  expect_identical(vanomir:::vtest_p(8, 1), 0)
})

test_that("at the top of the range the tails are the volumes of small balls", {
  # V >= n - e means sum(1 - cos y_i) <= e, i.e. sum(y_i^2) / 2 <= e to
  # first order: an n-ball of radius sqrt(2 e) in the (2 pi)^n torus.
  # R >= n - e means sum((y_i - ybar)^2) / 2 <= e: an (n - 1)-ball times the
  # diagonal's length 2 pi sqrt(n). The relative error of both is O(e).
  ball <- function(d, e) pi^(d / 2) * (2 * e)^(d / 2) / gamma(d / 2 + 1)
  # 1 - 2^-45 puts the saddle point past 1e13.
  for (n in c(3, 6, 10, 40)) for (gap in c(1e-9, 2^-45)) {
    e <- n * gap
    # (Relative errors by hand: expect_equal() compares values below its
    # tolerance absolutely.)
    v <- vanomir:::vtest_p(n, 1 - gap)
    expect_lt(abs(v / (ball(n, e) / (2 * pi)^n) - 1), 1e-6,
              label = paste("V, n =", n, "gap", gap))
    r <- vanomir:::rayleigh_pvalue(n, 1 - gap)
    expect_lt(abs(r / (2 * pi * sqrt(n) * ball(n - 1, e) / (2 * pi)^n) - 1), 1e-6,
              label = paste("R, n =", n, "gap", gap))
  }
})

test_that("large n: the second-order expansions, where they are accurate", {
  # For n = 1e6 both expansions (Greenwood and Durand 1955; the Edgeworth
  # series of the V statistic) are exact to about 1e-12 at moderate z.
  n <- 1e6
  for (z in c(0.5, 4, 9)) {
    corr <- 1 + (2 * z - z^2) / (4 * n) -
      (24 * z - 132 * z^2 + 76 * z^3 - 9 * z^4) / (288 * n^2)
    expect_equal(vanomir:::rayleigh_pvalue(n, sqrt(z / n)), exp(-z) * corr,
                 tolerance = 1e-10)
  }
  for (z0 in c(0.3, 2, 4)) {
    edge <- pnorm(z0, lower.tail = FALSE) +
      dnorm(z0) * ((3 * z0 - z0^3) / (16 * n) +
                     (15 * z0 + 305 * z0^3 - 125 * z0^5 + 9 * z0^7) / (4608 * n^2))
    expect_equal(vanomir:::vtest_p(n, z0 / sqrt(2 * n)), edge, tolerance = 1e-10)
  }
  # Past the integer range (a fit to a table of billions of rows), where the
  # first-order terms are exact to 1e-10.
  n <- 3e9
  for (z in c(0.5, 4)) {
    expect_equal(vanomir:::rayleigh_pvalue(n, sqrt(z / n)), exp(-z), tolerance = 1e-5)
  }
})

test_that("a fractional total weight is rounded to a whole count", {
  # The null distribution exists for whole n; a weighted fit's n is its total
  # weight.
  x <- c(0.2, 0.5)
  expect_identical(vanomir:::rayleigh_pvalue(12.4, x), vanomir:::rayleigh_pvalue(12, x))
  expect_identical(vanomir:::rayleigh_pvalue(0.3, x), c(1, 1))
  fit <- vm_fit(wind[1:30], weights = rep(0.45, 30))
  expect_equal(summary(fit)$rayleigh[["p.value"]],
               vanomir:::rayleigh_pvalue(14, fit$mean_resultant_length))
  expect_true(is.na(vanomir:::rayleigh_pvalue(5, NA_real_)))
})

test_that("simulated uniform samples agree with the exact tails in the bulk", {
  set.seed(20)
  reps <- 20000
  for (n in c(3, 8, 25)) {
    m <- matrix(runif(n * reps, -pi, pi), ncol = n)
    rbar <- sqrt(rowSums(cos(m))^2 + rowSums(sin(m))^2) / n
    c0 <- rowSums(cos(m - 0.7)) / n
    for (q in c(0.5, 0.8, 0.95)) {
      x <- quantile(rbar, q, names = FALSE)
      p <- vanomir:::rayleigh_pvalue(n, x)
      expect_lt(abs(mean(rbar >= x) - p), 4 * sqrt(p * (1 - p) / reps))
      x <- quantile(c0, q, names = FALSE)
      p <- vanomir:::vtest_p(n, x)
      expect_lt(abs(mean(c0 >= x) - p), 4 * sqrt(p * (1 - p) / reps))
    }
  }
})
