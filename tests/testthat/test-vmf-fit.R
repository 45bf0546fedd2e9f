# von Mises-Fisher fits: the likelihood equation, the circle, weights,
# missing rows, statistics in parts, concentrated samples and the methods.

unit_rows <- function(m) m / sqrt(rowSums(m^2))

quake_xyz <- function() {
  lat <- datasets::quakes$lat * pi / 180
  lon <- datasets::quakes$long * pi / 180
  cbind(X = cos(lat) * cos(lon), Y = cos(lat) * sin(lon), Z = sin(lat))
}

test_that("a d = 2 fit equals vm_fit on the angles", {
  th <- as.numeric(wind)
  f2 <- vmf_fit(cbind(cos(th), sin(th)))
  fv <- vm_fit(th)
  expect_equal(atan2(f2$mu[[2]], f2$mu[[1]]), unname(coef(fv)["mu"]), tolerance = 1e-13)
  expect_equal(f2$kappa, unname(coef(fv)["kappa"]), tolerance = 1e-12)
  expect_equal(as.numeric(logLik(f2)), as.numeric(logLik(fv)), tolerance = 1e-12)
  expect_equal(f2$se_kappa, sqrt(vcov(fv)["kappa", "kappa"]), tolerance = 1e-10)
  expect_equal(f2$mu_var, vcov(fv)["mu", "mu"], tolerance = 1e-10)
})

test_that("the estimate solves the likelihood equation to 1e-12", {
  set.seed(21)
  # d = 3, A_3(k) = coth k - 1/k; d = 6 and 11 from R's Bessel functions.
  ratio <- list(`3` = function(k) 1 / tanh(k) - 1 / k,
                `6` = function(k) besselI(k, 3, TRUE) / besselI(k, 2, TRUE),
                `11` = function(k) besselI(k, 5.5, TRUE) / besselI(k, 4.5, TRUE))
  for (d in c(3, 6, 11)) {
    for (k in c(0.5, 8, 150)) {
      x <- rvmf(3000, c(1, rep(0, d - 1)), k)
      f <- vmf_fit(x)
      rbar <- sqrt(sum(colSums(x)^2)) / nrow(x)
      expect_equal(ratio[[as.character(d)]](f$kappa), rbar, tolerance = 1e-12,
                   info = sprintf("d %g kappa %g", d, k))
      # The log-likelihood is that of the density at the estimates.
      expect_equal(f$loglik, sum(dvmf(x, f$mu, f$kappa, log = TRUE)),
                   tolerance = 1e-12)
    }
  }
})

test_that("estimates recover the parameters within their standard errors", {
  set.seed(22)
  mu <- unit_rows(rbind(c(1, 2, -1, 0.5, 3)))[1, ]
  x <- rvmf(5000, mu, 12)
  f <- vmf_fit(x)
  expect_lt(abs(f$kappa - 12) / f$se_kappa, 4)
  # The angle from the true direction, against the 99.9% cone.
  ang <- acos(min(1, sum(f$mu * mu)))
  expect_lt(ang, attr(confint(f, level = 0.999), "cone"))
  expect_gt(attr(confint(f, level = 0.999), "cone"), f$cone)
})

test_that("weights are frequencies, NA rows are dropped and counted", {
  set.seed(23)
  x <- rvmf(300, c(0, 0, 1), 4)
  w <- rep_len(c(0, 1, 2, 5), 300)
  fw <- vmf_fit(x, weights = w)
  fe <- vmf_fit(x[rep(seq_len(300), w), ])
  expect_equal(coef(fw), coef(fe), tolerance = 1e-13)
  expect_equal(fw$loglik, fe$loglik, tolerance = 1e-13)
  expect_equal(nobs(fw), sum(w))
  xn <- x
  xn[c(3, 50), 2] <- NA
  fn <- vmf_fit(xn)
  expect_identical(fn$n_missing, 2)
  expect_equal(coef(fn), coef(vmf_fit(x[-c(3, 50), ])), tolerance = 1e-14)
  expect_identical(nobs(fn), 298L)
})

test_that("statistics in parts, chunks and groups give the fits of the whole", {
  x <- quake_xyz()
  whole <- vmf_fit(x)
  parts <- split.data.frame(x, rep(1:3, length.out = 1000))
  s <- Reduce(`+`, lapply(parts, vmf_stats))
  expect_equal(coef(vmf_fit(s)), coef(whole), tolerance = 1e-14)
  expect_equal(vmf_fit(s)$loglik, whole$loglik, tolerance = 1e-14)
  expect_equal(coef(vmf_fit(vmf_stats_chunks(parts))), coef(whole), tolerance = 1e-14)
  i <- 0
  next_chunk <- function() {
    i <<- i + 1
    if (i <= 3) parts[[i]]
  }
  expect_equal(coef(vmf_fit(vmf_stats_chunks(next_chunk))), coef(whole), tolerance = 1e-14)
  deep <- datasets::quakes$depth > 300
  g <- vmf_fit(vmf_stats(x, group = deep))
  expect_s3_class(g, "vmf_fit_grouped")
  expect_equal(coef(g[[2]]), coef(vmf_fit(x[deep, ])), tolerance = 1e-13)
  # Grouped statistics combine by key.
  sg <- vmf_stats(x[1:400, ], group = deep[1:400]) +
    vmf_stats(x[401:1000, ], group = deep[401:1000])
  expect_equal(coef(vmf_fit(sg)[[1]]), coef(vmf_fit(x[!deep, ])), tolerance = 1e-13)
  # A data frame with a weight column.
  df <- data.frame(x, w = rep(1:2, 500))
  expect_equal(coef(vmf_fit(vmf_stats(df, weights = "w"))),
               coef(vmf_fit(x, weights = rep(1:2, 500))), tolerance = 1e-14)
  expect_error(vmf_stats(x) + vmf_stats(cbind(x, 0)), "dimensions")
})

test_that("a very concentrated sample keeps its precision", {
  set.seed(24)
  mu <- c(0, 0.6, 0.8)
  for (k in c(1e7, 1e11, 1e14)) {
    x <- rvmf(2000, mu, k)
    f <- vmf_fit(x)
    # 1 - A_3(k) = 1/k to double precision here: kappa = 1 / (1 - Rbar), with
    # 1 - Rbar summed in R from |x - mu_hat|^2 / 2.
    b <- sum(rowSums(sweep(x, 2, f$mu)^2)) / 2 / nrow(x)
    expect_equal(f$kappa, 1 / b, tolerance = 1e-9, info = format(k))
    expect_lt(abs(f$kappa / k - 1), 0.1)
  }
})

test_that("fits are the same on any number of threads", {
  set.seed(25)
  x <- rvmf(30000, c(0, 1, 0, 0), 3)
  expect_identical(vmf_fit(x, threads = 3L)[c("mu", "kappa", "loglik")],
                   vmf_fit(x, threads = 1L)[c("mu", "kappa", "loglik")])
})

test_that("the methods report the fit", {
  x <- quake_xyz()
  f <- vmf_fit(x)
  d <- 3
  expect_named(coef(f), c("X", "Y", "Z", "kappa"))
  expect_equal(sqrt(sum(f$mu^2)), 1, tolerance = 1e-15)
  # Epicentres of the quakes data lie near 20.6 S, 179.5 E.
  expect_equal(asin(f$mu[[3]]) * 180 / pi, -20.7, tolerance = 0.01)
  v <- vcov(f)
  expect_identical(dim(v), c(4L, 4L))
  expect_lt(max(abs(v[1:3, 1:3] %*% f$mu)), 1e-15)
  ll <- logLik(f)
  expect_equal(attr(ll, "df"), 3)
  expect_equal(AIC(f), -2 * f$loglik + 2 * 3)
  expect_equal(BIC(f), -2 * f$loglik + log(1000) * 3)
  expect_identical(nobs(f), 1000L)
  ci <- confint(f)
  expect_true(all(ci[, 1] < coef(f) & coef(f) < ci[, 2]))
  expect_identical(rownames(confint(f, "kappa")), "kappa")
  expect_output(print(f), "von Mises-Fisher fit in d = 3, n = 1000")
  expect_output(print(summary(f)), "confidence cone")
  td <- tidy(f, conf.int = TRUE)
  expect_identical(td$term, c("X", "Y", "Z", "kappa"))
  expect_named(glance(f), c("nobs", "d", "kappa", "mean_resultant_length",
                            "cone_degrees", "logLik", "AIC", "BIC"))
  s1 <- simulate(f, nsim = 2, seed = 3)
  s2 <- simulate(f, nsim = 2, seed = 3)
  expect_identical(s1, s2)
  expect_identical(dim(s1$sim_2), c(1000L, 3L))
})

test_that("vmf_fit rejects bad input naming the argument", {
  x <- quake_xyz()
  expect_error(vmf_fit(x[, 1]), "'x' must be a matrix")
  expect_error(vmf_fit(x[, 1, drop = FALSE]), "d >= 2 columns")
  expect_error(vmf_fit(x * 1.01), "normalise them")
  expect_error(vmf_fit(x, weights = 1:3), "'weights' must have one value per row")
  expect_error(vmf_fit(x, weights = c(NA, rep(1, 999))), "'weights'")
  expect_error(vmf_fit(x[1, , drop = FALSE]), "'x'")
  expect_error(vmf_fit(rbind(x[1, ], x[1, ])), "single direction")
  expect_error(vmf_fit("a"), "'x' must be a numeric matrix")
})
