# The von Mises-Fisher numerics against tables made in 40-digit arithmetic by
# data-raw/vmf-norm-ref.py (mpmath), and against closed forms.
read_ref <- function(file) {
  r <- read.csv(test_path(file), comment.char = "#",
                colClasses = c("numeric", "numeric", "character"))
  r[[3]] <- as.numeric(r[[3]])
  r
}

test_that("vmf_log_norm matches the 40-digit table for every d and kappa", {
  r <- read_ref("vmf-norm-ref.csv")
  got <- vanomir:::vmf_log_norm(r$kappa, r$d)
  # Relative, or absolute where the constant is near 0.
  err <- abs(got - r$log_norm) / pmax(1, abs(r$log_norm))
  expect_lt(max(err), 1e-13)
  # The table reaches the extremes it is meant to cover.
  expect_gte(max(r$d), 1e5)
  expect_true(any(r$kappa == .Machine$double.xmax))
  expect_true(any(r$kappa == 0))
})

test_that("vmf_log_norm agrees with the circle's and the sphere's closed forms", {
  k <- c(0, 1e-8, 0.3, 1, 7, 30, 150, 699, 5e3, 1e5)
  # d = 2: -log(2 pi I0(k)) from R's scaled Bessel function.
  circle <- -log(2 * pi) - log(besselI(k, 0, expon.scaled = TRUE)) - k
  expect_equal(vanomir:::vmf_log_norm(k, 2), circle, tolerance = 4e-16 * 8)
  # d = 3: k / (4 pi sinh k).
  k3 <- k[k > 0]
  sphere <- log(k3 / (2 * pi)) - k3 - log(-expm1(-2 * k3))
  expect_equal(vanomir:::vmf_log_norm(k3, 3), sphere, tolerance = 1e-14)
  # kappa = 0: minus the log area 2 pi^(d/2) / Gamma(d/2) of the sphere.
  d <- c(2, 3, 10, 57.5, 1000)
  expect_equal(vanomir:::vmf_log_norm(0, d),
               lgamma(d / 2) - log(2) - d / 2 * log(pi), tolerance = 1e-14)
})

test_that("vmf_log_norm passes NA, NaN and Inf as R does", {
  got <- vanomir:::vmf_log_norm(c(NA, NaN, Inf, 1), c(3, 3, 3, NA))
  expect_identical(is.na(got), c(TRUE, TRUE, FALSE, TRUE))
  expect_identical(got[3], -Inf)
  expect_true(is.nan(got[2]) && !is.nan(got[1]))
})

test_that("solve_kappa(rho, d) matches the 40-digit roots for d up to 1e5", {
  r <- read_ref("vmf-kappa-ref.csv")
  got <- expect_silent(solve_kappa(r$rho, r$d))
  err <- abs(got - r$kappa) / r$kappa
  # d = 2 keeps the circle's solver and its accuracy; elsewhere 1e-13.
  expect_lt(max(err[r$d == 2]), 1e-11)
  expect_lt(max(err[r$d != 2]), 1e-13)
  expect_true(any(r$rho == 1 - 1e-12) && any(r$d == 1e5))
  # One at a time gives the same as vectorised.
  i <- r$d != 2
  expect_identical(mapply(solve_kappa, r$rho[i], r$d[i]), got[i])
})

test_that("solve_kappa with d = 2 is the circle's solver, element by element", {
  rho <- c(1e-5, 0.2, 0.5, 0.9, 0.999, 1 - 1e-9)
  circ <- solve_kappa(rho)
  expect_identical(solve_kappa(rho, 2), circ)
  expect_identical(solve_kappa(rho, c(2, 3))[c(1, 3, 5)], circ[c(1, 3, 5)])
  expect_identical(solve_kappa(rho, c(2, 3))[c(2, 4, 6)],
                   solve_kappa(rho[c(2, 4, 6)], 3))
})

test_that("solve_kappa(rho, d) inverts the ratio and keeps the special values", {
  # d = 3: A_3(k) = coth k - 1/k, by its series where that cancels.
  rho <- c(1e-300, 1e-6, 1e-3, 0.05, 0.5, 0.77, 0.999)
  k <- solve_kappa(rho, 3)
  a3 <- ifelse(k < 0.01, k / 3 - k^3 / 45 + 2 * k^5 / 945, 1 / tanh(k) - 1 / k)
  expect_equal(a3, rho, tolerance = 1e-14)
  expect_identical(solve_kappa(c(0, 1, NA, NaN), 5)[1:2], c(0, Inf))
  got <- solve_kappa(c(NA, NaN, 0.5), c(4, 4, NA))
  expect_true(is.na(got[1]) && !is.nan(got[1]) && is.nan(got[2]) && is.na(got[3]))
  m <- matrix(c(0.1, 0.2, 0.3, 0.4), 2, dimnames = list(c("a", "b"), NULL))
  expect_identical(dim(solve_kappa(m, 3)), c(2L, 2L))
  expect_identical(solve_kappa(numeric(0), 3), numeric(0))
})

test_that("solve_kappa rejects dimensions below 2 naming d", {
  expect_error(solve_kappa(0.5, 1), "'d' must be >= 2")
  expect_error(solve_kappa(0.5, Inf), "'d'")
  expect_error(solve_kappa(0.5, "3"), "'d' must be numeric")
  expect_error(solve_kappa(0.5, numeric(0)), "'d'")
})
