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

test_that("rvm keeps relative accuracy at very large concentration", {
  set.seed(3)
  # The deviation from the mean is approximately normal with sd 1/sqrt(kappa).
  for (kappa in c(1e10, 1e15)) {
    x <- rvm(4000, 0, kappa)
    z <- x * sqrt(kappa)
    expect_gt(suppressWarnings(ks.test(z, "pnorm")$p.value), 0.01)
  }
})

test_that("rvm is reproducible and sized like rnorm", {
  set.seed(11); a <- rvm(100, 1, 3)
  set.seed(11); b <- rvm(100, 1, 3)
  expect_identical(a, b)
  expect_identical(rvm(0), numeric(0))
  expect_length(rvm(c(9, 9, 9)), 3L)
  expect_length(rvm(5L, 1L, 2L), 5L)
  # A concentration too small to matter still gives uniform draws.
  set.seed(5)
  u <- rvm(3000, 0, 1e-320)
  expect_gt(ks.test(u, "punif", -pi, pi)$p.value, 0.01)
})

test_that("rvm argument errors", {
  expect_snapshot(error = TRUE, {
    rvm(-1)
    rvm(2.5)
    rvm(NA)
    rvm("a")
    rvm(3, mu = NA)
    rvm(3, mu = c(1, 2))
    rvm(3, kappa = -2)
    rvm(3, kappa = Inf)
  })
})

test_that("a huge mean direction is reduced without warnings", {
  set.seed(1)
  a <- rvm(50, mu = 1e308, kappa = 3)
  set.seed(1)
  b <- rvm(50, mu = atan2(sin(1e308), cos(1e308)), kappa = 3)
  expect_identical(a, b)
  expect_error(rvm(3e9), "'n' must be at most 2147483647")
})
