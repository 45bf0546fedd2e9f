# Draws from a von Mises-Fisher distribution on the 2-sphere, written here
# from the closed form of the cosine's distribution in three dimensions:
# w = 1 + log(u + (1 - u) exp(-2 kappa)) / kappa, the rest of the direction
# uniform about mu.
draw_vmf3 <- function(n, mu, kappa) {
  u <- runif(n)
  w <- 1 + log(u + (1 - u) * exp(-2 * kappa)) / kappa
  phi <- runif(n, 0, 2 * pi)
  a <- if (abs(mu[1]) < 0.9) c(1, 0, 0) else c(0, 1, 0)
  e1 <- a - sum(a * mu) * mu
  e1 <- e1 / sqrt(sum(e1^2))
  e2 <- c(mu[2] * e1[3] - mu[3] * e1[2], mu[3] * e1[1] - mu[1] * e1[3],
          mu[1] * e1[2] - mu[2] * e1[1])
  s <- sqrt(pmax(0, 1 - w^2))
  outer(w, mu) + outer(s * cos(phi), e1) + outer(s * sin(phi), e2)
}

unit <- function(v) v / sqrt(sum(v^2))

# Clusters in d dimensions by normalised Gaussian scatter about unit
# centres (not von Mises-Fisher, but well separated).
scatter_rows <- function(n_each, centres, sd) {
  z <- do.call(rbind, lapply(seq_len(nrow(centres)), function(j) {
    sweep(matrix(rnorm(n_each[j] * ncol(centres), sd = sd), n_each[j]), 2,
          centres[j, ], "+")
  }))
  z / sqrt(rowSums(z^2))
}

# log C_d(kappa) from R's scaled Bessel function (moderate d and kappa).
log_cd <- function(kappa, d) {
  nu <- d / 2 - 1
  nu * log(kappa) - (d / 2) * log(2 * pi) - log(besselI(kappa, nu, TRUE)) - kappa
}

# The mixture's log-likelihood, posteriors and weighted sums, in plain R.
mix_terms <- function(x, prop, mu, kappa, w = rep(1, nrow(x))) {
  d <- ncol(x)
  l <- sweep(x %*% t(mu), 2, kappa, "*")
  l <- sweep(l, 2, log(prop) + log_cd(kappa, d), "+")
  m <- apply(l, 1, max)
  tot <- rowSums(exp(l - m))
  post <- exp(l - m) / tot
  list(loglik = sum(w * (m + log(tot))), post = post,
       weight = colSums(w * post), resultant = t(post * w) %*% x)
}

# A plain EM in R: kappa from A_d(kappa) = rbar by uniroot on the ratio of
# R's Bessel functions.
plain_em <- function(x, prop, mu, kappa, iters) {
  d <- ncol(x)
  a_d <- function(k) besselI(k, d / 2, TRUE) / besselI(k, d / 2 - 1, TRUE)
  for (it in seq_len(iters)) {
    tm <- mix_terms(x, prop, mu, kappa)
    len <- sqrt(rowSums(tm$resultant^2))
    mu <- tm$resultant / len
    prop <- tm$weight / nrow(x)
    kappa <- vapply(len / tm$weight, function(r)
      uniroot(function(k) a_d(k) - r, c(1e-8, 1e4), tol = 1e-13)$root, 1)
  }
  list(prop = prop, mu = mu, kappa = kappa,
       loglik = mix_terms(x, prop, mu, kappa)$loglik)
}

test_that("well-separated components are recovered, and k is chosen by BIC", {
  set.seed(11)
  mus <- rbind(c(0, 0, 1), unit(c(1, 0, 0.2)), unit(c(-0.5, -1, -0.3)))
  kap <- c(20, 50, 10)
  n_each <- c(1500, 900, 600)
  x <- do.call(rbind, lapply(1:3, function(j) draw_vmf3(n_each[j], mus[j, ], kap[j])))
  truth <- rep(1:3, n_each)
  fit <- vmf_mix(x, k = 3, starts = 3, threads = 2)
  expect_true(fit$converged)
  # Components are sorted by proportion: in the order drawn here.
  cosines <- rowSums(fit$mu * mus)
  expect_true(all(acos(pmin(cosines, 1)) < 0.03))
  expect_equal(fit$prop, n_each / sum(n_each), tolerance = 0.03)
  # kappa's relative standard error is about 1 / sqrt(n_j) here.
  expect_true(all(abs(fit$kappa / kap - 1) < 4 / sqrt(n_each)))
  cls <- predict(fit, type = "class")
  expect_gt(mean(cls == truth), 0.98)
  post <- predict(fit)
  expect_equal(unname(rowSums(post)), rep(1, nrow(x)), tolerance = 1e-12)
  # The fit's log-likelihood is that of the mixture at its parameters.
  expect_equal(fit$loglik, mix_terms(x, fit$prop, fit$mu, fit$kappa)$loglik,
               tolerance = 1e-10)
  expect_equal(fit$df, 3 * 4 - 1)
  expect_equal(stats::BIC(fit), -2 * fit$loglik + log(nrow(x)) * fit$df)
  # Starts screened on a sample of 500 rows reach the same optimum on all.
  scr <- vmf_mix(x, k = 3, starts = 3, control = list(screen = 500))
  expect_true(scr$converged)
  expect_equal(scr$loglik, fit$loglik, tolerance = 1e-9)
  expect_equal(scr$mu, fit$mu, tolerance = 1e-6)
  expect_true(all(scr$starts$loglik <= scr$loglik + 1e-9 * abs(scr$loglik)))
  sel <- vmf_mix(x, k = 2:4, starts = 2)
  expect_equal(sel$k, 3L)
  expect_equal(sel$selection$k[sel$selection$chosen], 3L)
  g <- generics::glance(fit)
  expect_equal(g$iterations, fit$iterations)
  td <- generics::tidy(fit)
  expect_equal(td$estimate[td$term == "kappa"], fit$kappa)
})

test_that("the E-step's sums, posteriors and hard assignments match plain R", {
  set.seed(12)
  d <- 5
  x <- scatter_rows(c(2600, 1400), rbind(unit(1:5), unit(c(-1, 2, -3, 1, 0))), 0.6)
  w <- runif(nrow(x), 0.2, 3)
  par <- list(prop = c(0.2, 0.5, 0.3),
              mu = rbind(unit(1:5), unit(c(-1, 2, -3, 1, 0)), unit(c(0, 0, 1, 1, 1))),
              kappa = c(3, 12, 0.5))
  ref <- mix_terms(x, par$prop, par$mu, par$kappa, w)
  rows <- vanomir:::vmf_rows(x)
  st <- vanomir:::vmf_estep(rows, w, par, FALSE, 2L)
  expect_equal(st$loglik, ref$loglik, tolerance = 1e-12)
  expect_equal(st$weight, unname(ref$weight), tolerance = 1e-12)
  expect_equal(st$resultant, unname(ref$resultant), tolerance = 1e-12)
  post <- vanomir:::vmf_estep(rows, NULL, par, FALSE, 2L, posterior = TRUE)
  expect_equal(post, unname(ref$post), tolerance = 1e-12)
  hard <- vanomir:::vmf_estep(rows, NULL, par, TRUE, 2L, posterior = TRUE)
  expect_equal(max.col(hard, "first"), max.col(ref$post, "first"))
  expect_true(all(rowSums(hard) == 1))
  hs <- vanomir:::vmf_estep(rows, w, par, TRUE, 1L)
  expect_equal(hs$weight, unname(colSums(w * hard)), tolerance = 1e-12)
  expect_equal(hs$loglik, st$loglik, tolerance = 1e-12)
  # Concentrations far beyond any Bessel function's range: the log-sum-exp
  # keeps every posterior finite.
  big <- par
  big$kappa <- c(1e5, 2e5, 1e6)
  pb <- vanomir:::vmf_estep(rows, NULL, big, FALSE, 1L, posterior = TRUE)
  expect_true(all(is.finite(pb)))
  expect_equal(rowSums(pb), rep(1, nrow(x)), tolerance = 1e-12)
})

test_that("the optimum is not lower than a plain EM's from the same start", {
  set.seed(13)
  d <- 4
  cen <- rbind(unit(c(1, 1, 0, 0)), unit(c(0, 1, 1, 0)), unit(c(0, 0, 1, 1)))
  x <- scatter_rows(c(150, 120, 100), cen, 0.5)
  start <- rbind(unit(c(1, 0, 0, 0)), unit(c(0, 1, 0, 0)), unit(c(0, 0, 0, 1)))
  fit <- vmf_mix(x, starts = start)
  # The plain EM starts from the same directions, with the proportions and
  # concentrations the fit starts from, and runs 300 steps.
  st0 <- vanomir:::vmf_given_start(vanomir:::vmf_rows(x), NULL, nrow(x), start,
                                   vanomir:::vmf_mix_control(list(), NULL), 1L)
  ref <- plain_em(x, st0$prop, st0$mu, st0$kappa, 300)
  expect_gte(fit$loglik, ref$loglik - 1e-8 * abs(ref$loglik))
  expect_equal(fit$loglik, ref$loglik, tolerance = 1e-7)
  # The log-likelihood never decreases along the EM.
  expect_true(all(diff(fit$loglik_trace) >= -1e-9 * abs(fit$loglik)))
})

test_that("fits are identical for 1 and 2 threads, sparse equals dense, weights equal repeated rows", {
  skip_if_not_installed("Matrix")
  set.seed(14)
  d <- 40
  n <- 6000
  # Sparse tf-idf-like rows: a few terms each, from one of three vocabularies.
  grp <- sample(3, n, replace = TRUE)
  dense <- matrix(0, n, d)
  for (i in seq_len(n)) {
    cols <- sample(((grp[i] - 1) * 13 + 1):(grp[i] * 13 + 1), 4)
    dense[i, cols] <- runif(4, 0.5, 2)
  }
  dense[cbind(seq_len(n), sample(d, n, TRUE))] <- 0.3
  dense <- dense / sqrt(rowSums(dense^2))
  sp <- methods::as(dense, "CsparseMatrix")
  set.seed(5)
  f1 <- vmf_mix(dense, k = 3, starts = 2, threads = 1)
  set.seed(5)
  f2 <- vmf_mix(dense, k = 3, starts = 2, threads = 2)
  f1$call <- f2$call <- NULL
  expect_identical(f1, f2)
  set.seed(5)
  fs <- vmf_mix(sp, k = 3, starts = 2, threads = 2)
  expect_equal(fs$loglik, f1$loglik, tolerance = 1e-10)
  expect_equal(fs$mu, f1$mu, tolerance = 1e-8)
  expect_equal(fs$kappa, f1$kappa, tolerance = 1e-8)
  expect_equal(predict(fs, type = "class"), predict(f1, type = "class"))
  # The native sums themselves, sparse against dense, at the same parameters.
  par <- list(prop = f1$prop, mu = unname(f1$mu), kappa = f1$kappa)
  a <- vanomir:::vmf_estep(vanomir:::vmf_rows(dense), NULL, par, FALSE, 2L)
  b <- vanomir:::vmf_estep(vanomir:::vmf_rows(sp), NULL, par, FALSE, 2L)
  expect_equal(b, a, tolerance = 1e-13)
  # Whole weights give the fit of the rows repeated that many times.
  m <- dense[1:400, ]
  wt <- sample(0:3, 400, replace = TRUE)
  start <- f1$mu
  fw <- vmf_mix(m, k = 3, weights = wt, starts = start)
  fr <- vmf_mix(m[rep(1:400, wt), ], k = 3, starts = start)
  expect_equal(fw$loglik, fr$loglik, tolerance = 1e-10)
  expect_equal(fw$mu, fr$mu, tolerance = 1e-8)
  expect_equal(fw$nobs, sum(wt))
})

test_that("hard assignment fits spherical k-means", {
  set.seed(15)
  cen <- rbind(c(1, 0, 0), c(0, 1, 0), c(0, 0, 1))
  x <- scatter_rows(c(200, 200, 200), cen, 0.35)
  fit <- vmf_mix(x, k = 3, hard = TRUE, starts = 3)
  cls <- predict(fit, type = "class")
  # At a fixed point every row is in the group of its most probable
  # component, and each direction is its group's mean direction.
  post <- predict(fit)
  expect_true(all(post %in% c(0, 1)))
  for (j in 1:3) {
    r <- colSums(x[cls == j, , drop = FALSE])
    expect_equal(unname(fit$mu[j, ]), r / sqrt(sum(r^2)), tolerance = 1e-10)
    expect_equal(fit$prop[j], mean(cls == j))
  }
  expect_true(fit$hard)
  expect_output(print(fit), "hard assignment")
})

test_that("bad input gets errors that name the argument", {
  skip_if_not_installed("Matrix")
  set.seed(16)
  x <- scatter_rows(c(30, 30), rbind(c(1, 0, 0), c(0, 0, 1)), 0.3)
  expect_error(vmf_mix(as.vector(x)), "'x' must be a matrix.*matrix\\(x, nrow = 1\\)")
  expect_error(vmf_mix(matrix(1, 5, 1)), "'x' must have at least 2 columns")
  expect_error(vmf_mix(x * 2), "'x' must hold unit vectors.*rowSums")
  three <- x[rep(1:2, 20), ]
  expect_error(vmf_mix(three, k = 3), "'k' must not exceed the number of distinct rows of 'x' \\(2\\)")
  expect_error(vmf_mix(x, k = 0), "'k' must be whole numbers")
  expect_error(vmf_mix(x, weights = rep(-1, nrow(x))), "'weights'")
  expect_error(vmf_mix(x, control = list(foo = 1)), "unknown settings: foo")
  expect_error(vmf_mix(x, starts = matrix(1, 2, 2)), "'starts' must be a k by 3 matrix")
  sp <- methods::as(x, "CsparseMatrix")
  sp[7, ] <- 0
  expect_error(vmf_mix(sp), "'x' has 1 all-zero row .*row 7")
  xna <- x
  xna[c(3, 40), 2] <- NA
  fit <- vmf_mix(xna, starts = 2)
  expect_equal(fit$nobs, nrow(x) - 2)
  expect_equal(as.vector(fit$na.action), c(3L, 40L))
  expect_output(print(fit), "2 observations deleted due to missingness")
  p <- predict(fit, xna)
  expect_true(all(is.na(p[c(3, 40), ])))
  expect_false(anyNA(p[-c(3, 40), ]))
  expect_error(predict(fit, x[, 1:2]), "'newdata' must have 3 columns")
  # A component on one repeated direction reaches the concentration cap.
  rep_x <- rbind(x, matrix(x[1, ], 20, 3, byrow = TRUE))
  expect_warning(vmf_mix(rep_x, k = 3, starts = rbind(x[1, ], c(1, 0, 0), c(0, 0, 1)),
                         control = list(kappa_max = 1e4)),
                 "concentration cap")
})

test_that("the 3-D plot draws, its circles hold their share, its projection keeps areas", {
  set.seed(17)
  x <- rbind(draw_vmf3(300, c(0, 0, 1), 15), draw_vmf3(200, unit(c(1, 1, 0)), 40))
  fit <- vmf_mix(x, k = 2, starts = 2)
  path <- tempfile(fileext = ".png")
  grDevices::png(path, 600, 650)
  expect_identical(plot(fit), fit)
  expect_identical(plot(fit, centre = c(1, 0, 0), extent = 180), fit)
  grDevices::dev.off()
  expect_gt(file.size(path), 5000)
  unlink(path)
  expect_error(plot(fit, extent = 200), "'extent' must be in \\(0, 180\\]")
  expect_error(plot(fit, centre = c(0, 0)), "'centre' must be a nonzero")
  flat <- vmf_mix(scatter_rows(c(50, 50), rbind(c(1, 0, 0, 0), c(0, 0, 0, 1)), 0.3),
                  starts = 1)
  expect_error(plot(flat), "fit in 3 dimensions")
  # The circle about a component holds its share of the component's draws.
  for (kap in c(0.5, 8, 300)) {
    z <- draw_vmf3(40000, c(0, 0, 1), kap)
    a <- vanomir:::vmf3_cap_angle(kap, 0.95)
    expect_equal(mean(z[, 3] >= cos(a)), 0.95, tolerance = 0.004 / 0.95)
  }
  # Equal areas: uniform directions fill the disc of radius 2 uniformly, so
  # the share within radius r is (r / 2)^2, whatever the centre.
  u <- matrix(rnorm(60000), ncol = 3)
  u <- u / sqrt(rowSums(u^2))
  b <- vanomir:::lambert_basis(unit(c(0.3, -0.5, 0.8)))
  b$zoom <- 1
  xy <- vanomir:::lambert_xy(u, b)
  r <- sqrt(rowSums(xy^2))
  for (q in c(0.5, 1, 1.5)) {
    p <- (q / 2)^2
    expect_lt(abs(mean(r <= q) - p), 4 * sqrt(p * (1 - p) / nrow(u)))
  }
  expect_true(all(r <= 2 + 1e-12))
})

test_that("a 3-D fit is drawn with its data, cone and spread; other d are refused", {
  set.seed(18)
  y <- draw_vmf3(400, unit(c(1, -1, 2)), 12)
  fit <- vmf_fit(y)
  path <- tempfile(fileext = ".png")
  grDevices::png(path, 600, 650)
  expect_identical(plot(fit, data = y), fit)
  expect_identical(plot(fit), fit)
  grDevices::dev.off()
  expect_gt(file.size(path), 5000)
  unlink(path)
  expect_error(plot(fit, data = y[, 1:2]), "'data' must be a matrix of unit vectors with 3 columns")
  expect_error(plot(fit, level = 1), "'level' must be between 0 and 1")
  flat <- vmf_fit(scatter_rows(c(40, 40), rbind(c(1, 0, 0, 0), c(0, 0, 0, 1)), 0.3))
  expect_error(plot(flat), "fit in 3 dimensions")
  # Simulated rows from a mixture refit to its parameters.
  mix <- vmf_mix(rbind(y, draw_vmf3(300, c(0, 0, -1), 30)), k = 2, starts = 2)
  sims <- simulate(mix, nsim = 2, seed = 3)
  expect_length(sims, 2L)
  expect_equal(dim(sims[[1]]), dim(mix$x))
  expect_identical(simulate(mix, nsim = 2, seed = 3), sims)
  big <- simulate(mix, seed = 4)[[1]]
  refit <- vmf_mix(big, k = 2, starts = mix$mu)
  expect_equal(refit$prop, mix$prop, tolerance = 0.2)
  expect_true(all(rowSums(refit$mu * mix$mu) > cos(0.05)))
  # One component is the single fit.
  one <- vmf_mix(y, k = 1)
  expect_equal(one$loglik, fit$loglik, tolerance = 1e-10)
  expect_equal(one$kappa, unname(fit$kappa), tolerance = 1e-10)
  expect_equal(as.vector(one$mu), as.vector(fit$mu), tolerance = 1e-12)
})
