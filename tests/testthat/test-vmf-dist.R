# The von Mises-Fisher density and draws: closed forms, the normalisation by
# numerical integration, the input rules and thread invariance.

unit_rows <- function(m) m / sqrt(rowSums(m^2))

test_that("dvmf matches the sphere's closed form and the circle's dvm", {
  set.seed(11)
  x <- unit_rows(matrix(rnorm(60), 20, 3))
  mu <- c(0.6, 0, 0.8)
  for (k in c(0, 1e-6, 0.7, 25, 900)) {
    dot <- drop(x %*% mu)
    ref <- if (k == 0) rep(-log(4 * pi), 20)
           else log(k / (2 * pi)) - log(-expm1(-2 * k)) + k * (dot - 1)
    expect_equal(dvmf(x, mu, k, log = TRUE), ref, tolerance = 1e-13)
    expect_equal(dvmf(x, mu, k), exp(ref), tolerance = 1e-13)
  }
  th <- seq(-3, 3, length.out = 13)
  for (k in c(0.2, 4, 300)) {
    expect_equal(dvmf(cbind(cos(th), sin(th)), c(cos(1), sin(1)), k, log = TRUE),
                 dvm(th, 1, k, log = TRUE), tolerance = 1e-13)
  }
})

test_that("dvmf integrates to 1 over the sphere for large d and kappa", {
  # f(x) dx with w = mu'x: area(S^(d-2)) (1 - w^2)^((d-3)/2) dw.
  for (d in c(4, 10, 60, 700)) {
    for (k in c(0.5, 30, 2000)) {
      e1 <- c(1, rep(0, d - 1))
      lc <- dvmf(rbind(e1), e1, k, log = TRUE)  # log C_d(k) + k
      la <- log(2) + (d - 1) / 2 * log(pi) - lgamma((d - 1) / 2)
      # In t = 1 - w, in pieces about the peak t0 on its own scale sc.
      a <- (d - 3) / 2
      f <- function(t) exp(lc + la + k * (-t) + a * log(t * (2 - t)))
      t0 <- 1 - 2 * k / ((d - 3) + sqrt((d - 3)^2 + 4 * k^2))
      sc <- 1 / sqrt(a * (1 / t0^2 + 1 / (2 - t0)^2))
      br <- sort(unique(pmin(2, pmax(0, c(0, 2, t0 + sc * c(-30, -10, -3, 0, 3, 10, 30))))))
      tot <- sum(vapply(seq_len(length(br) - 1L), function(i) {
        integrate(f, br[i], br[i + 1L], rel.tol = 1e-12)$value
      }, 0))
      expect_equal(tot, 1, tolerance = 1e-8, info = sprintf("d %g, kappa %g", d, k))
    }
  }
})

test_that("dvmf passes NA rows, keeps row names and is the same on any team", {
  set.seed(12)
  x <- unit_rows(matrix(rnorm(3 * 5000), ncol = 3))
  rownames(x) <- paste0("r", seq_len(nrow(x)))
  x[c(7, 4000), 2] <- NA
  a <- dvmf(x, c(0, 1, 0), 3, threads = 1L)
  expect_identical(dvmf(x, c(0, 1, 0), 3, threads = 2L), a)
  expect_identical(which(is.na(a)), c(r7 = 7L, r4000 = 4000L))
  expect_identical(names(a), rownames(x))
  expect_length(dvmf(x[0, ], c(0, 1, 0), 3), 0L)
})

test_that("dvmf and rvmf reject bad input naming the argument", {
  x <- rbind(c(0, 0, 1), c(0, 1, 0))
  expect_error(dvmf(c(0, 0, 1), c(0, 0, 1), 1), "'x' must be a matrix")
  expect_error(dvmf(matrix(1, 3, 1), 1, 1), "'x' must have d >= 2 columns")
  expect_error(dvmf(rbind(c(0, 0, 1), c(0, 2, 0)), c(0, 0, 1), 1),
               "row 2 has length 2.*x / sqrt\\(rowSums\\(x\\^2\\)\\)")
  expect_error(dvmf(x, c(0, 1), 1), "'mu' must have length 3")
  expect_error(dvmf(x, c(0, 1, 1), 1), "'mu' must be a unit vector")
  expect_error(dvmf(x, c(0, 0, 1), -1), "'kappa'")
  expect_error(dvmf(x, c(0, 0, 1), c(1, 2)), "'kappa'")
  expect_error(dvmf(x, c(0, 0, 1), 1, log = NA), "'log'")
  expect_error(rvmf(3, 1, 1), "'mu' must have length d >= 2")
  expect_error(rvmf(3, c(1, 1), 1), "'mu' must be a unit vector")
  expect_error(rvmf(3, c(1, 0), -2), "'kappa'")
  expect_error(rvmf(-1, c(1, 0), 2), "'n'")
  expect_error(rvmf(3, c(1, NA), 2), "'mu' must be finite")
})

test_that("rvmf draws unit rows, the same for every thread count", {
  mu <- unit_rows(rbind(c(1, -2, 0.5, 3, 0)))[1, ]
  names(mu) <- letters[1:5]
  set.seed(5)
  a <- rvmf(9000, mu, 7, threads = 1L)
  for (th in 2:3) {
    set.seed(5)
    expect_identical(rvmf(9000, mu, 7, threads = th), a)
  }
  expect_identical(dim(a), c(9000L, 5L))
  expect_identical(colnames(a), letters[1:5])
  expect_lt(max(abs(rowSums(a^2) - 1)), 1e-14)
  # Draws move R's generator on, so the next call differs.
  expect_false(identical(rvmf(10, mu, 7), rvmf(10, mu, 7)))
  expect_identical(dim(rvmf(0, mu, 7)), c(0L, 5L))
})

test_that("rvmf is exact at the ends: kappa = Inf, huge kappa, kappa = 0, large d", {
  mu <- c(0, 0.6, 0.8)
  expect_identical(rvmf(4, mu, Inf), matrix(mu, 4, 3, byrow = TRUE))
  set.seed(6)
  # 1 - mu'x has mean (d - 1) / (2 kappa) for large kappa.
  k <- 1e12
  x <- rvmf(4000, mu, k)
  t <- rowSums(sweep(x, 2, mu)^2) / 2
  expect_equal(mean(t) * k, 1, tolerance = 0.06)
  # kappa = 0: uniform, mean near 0 in every coordinate.
  u <- rvmf(20000, mu, 0)
  expect_lt(max(abs(colMeans(u))), 4 * sqrt(1 / 3 / 20000))
  # d = 2000 at a moderate kappa: E mu'x = A_d(kappa).
  d <- 2000
  e <- c(1, rep(0, d - 1))
  w <- rvmf(400, e, 1500)[, 1]
  a <- bessel_ratio(1500, d)  # to 1e-6
  expect_lt(abs(mean(w) - a), 4 * sd(w) / 20)
})
