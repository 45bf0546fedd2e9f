# Closed-form maximum-likelihood fit from base R: mean direction, kappa
# from besselI by uniroot, the log-likelihood summed from the density.
ref_fit <- function(y) {
  mu <- atan2(sum(sin(y)), sum(cos(y)))
  rbar <- sqrt(sum(cos(y))^2 + sum(sin(y))^2) / length(y)
  kappa <- uniroot(function(k) besselI(k, 1, TRUE) / besselI(k, 0, TRUE) - rbar,
                   c(1e-6, 1e4), tol = 1e-14)$root
  a <- besselI(kappa, 1) / besselI(kappa, 0)
  c(mu = mu, kappa = kappa, ll = sum(ref_logdens(y, mu, kappa)),
    se_mu = 1 / sqrt(length(y) * kappa * a),
    se_kappa = 1 / sqrt(length(y) * (1 - a^2 - a / kappa)))
}

test_that("vm_stats holds n, C, S and the dispersion about the mean direction", {
  y <- c(wind, NA, NaN)
  s <- vm_stats(y)
  expect_s3_class(s, "vm_stats")
  expect_null(s$keys)
  expect_identical(s$n, 310)
  expect_identical(s$n_missing, 2)
  expect_equal(s$C, sum(cos(wind)), tolerance = 1e-14)
  expect_equal(s$S, sum(sin(wind)), tolerance = 1e-14)
  mu <- atan2(sum(sin(wind)), sum(cos(wind)))
  expect_equal(s$ref, mu, tolerance = 1e-14)
  expect_equal(s$disp, sum(1 - cos(wind - mu)), tolerance = 1e-12)
  w <- rep(1:2, length.out = 310)
  sw <- vm_stats(wind, weights = w)
  expect_identical(sw$n, sum(as.double(w)))
  expect_equal(sw$C, sum(w * cos(wind)), tolerance = 1e-14)
})

test_that("a fit from statistics equals the fit from the angles", {
  y <- c(wind, NA)
  ref <- vm_fit(y)
  fit <- vm_fit(vm_stats(y))
  expect_s3_class(fit, "vm_fit")
  expect_equal(coef(fit), coef(ref), tolerance = 1e-12)
  expect_equal(vcov(fit), vcov(ref), tolerance = 1e-10)
  expect_equal(logLik(fit), logLik(ref), tolerance = 1e-12)
  expect_equal(AIC(fit), AIC(ref), tolerance = 1e-12)
  expect_identical(nobs(fit), 310L)
  expect_lt(max(abs(fit$score)), 1e-8)
  expect_equal(confint(fit), confint(ref), tolerance = 1e-9)
  expect_equal(summary(fit)$coefficients, summary(ref)$coefficients,
               tolerance = 1e-10)
  r <- ref_fit(wind)
  expect_equal(as.numeric(logLik(fit)), r[["ll"]], tolerance = 1e-12)
  # No angles to draw: the plot shows the fitted density alone.
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  expect_invisible(plot(fit))
  grDevices::dev.off()
  expect_gt(file.size(f), 1000)
  unlink(f)
})

test_that("c() and + of chunks of very different sizes equal the whole", {
  set.seed(11)
  y <- rvm(200001, 1, 3)
  cuts <- list(1, 2:7, 8:200000, 200001)
  parts <- lapply(cuts, function(i) vm_stats(y[i]))
  whole <- vm_stats(y)
  comb <- do.call(c, parts)
  plus <- Reduce(`+`, rev(parts))
  for (s in list(comb, plus)) {
    expect_identical(s$n, whole$n)
    expect_lt(abs(s$C - whole$C), 1e-9)
    expect_lt(abs(s$S - whole$S), 1e-9)
    expect_equal(s$disp, whole$disp, tolerance = 1e-12)
    expect_equal(coef(vm_fit(s)), coef(vm_fit(y)), tolerance = 1e-12)
  }
  # A one-angle chunk on its own cannot be fitted, but combines; chunks of
  # one and the same angle stay unfittable together.
  expect_error(vm_fit(parts[[1]]), "only one distinct angle")
  expect_error(vm_fit(vm_stats(c(1, 1)) + vm_stats(1)), "only one distinct")
  expect_s3_class(vm_fit(vm_stats(1) + vm_stats(1.5)), "vm_fit")
})

test_that("highly concentrated samples keep 1 - Rbar, also when combined", {
  set.seed(3)
  d <- rnorm(4000, sd = 1e-9)
  y <- 0.7 + d
  # 1 - Rbar = var(d) / 2 to O(d^4), and kappa = 1 / (2 (1 - Rbar)) to
  # relative O(1 / kappa).
  kappa <- 1 / mean((d - mean(d))^2)
  s <- vm_stats(y)
  expect_equal(s$disp, 4000 / (2 * kappa), tolerance = 1e-6)
  expect_equal(coef(vm_fit(s))[["kappa"]], kappa, tolerance = 1e-6)
  s2 <- vm_stats(y[1:10]) + vm_stats(y[11:3000]) + vm_stats(y[3001:4000])
  expect_equal(coef(vm_fit(s2))[["kappa"]], kappa, tolerance = 1e-6)
})

test_that("grouped fits equal fits on the split data", {
  set.seed(5)
  g <- sample(c(3.5, -1, 10), 3000, replace = TRUE)
  y <- rvm(3000, 0.5, 2) + g / 4
  y <- atan2(sin(y), cos(y))
  y[c(4, 40)] <- NA
  fits <- vm_fit(y, group = g, threads = 2)
  expect_identical(names(fits),
                   c("group", "n", "mu", "kappa", "se_mu", "se_kappa", "logLik"))
  expect_identical(fits$group, c(-1, 3.5, 10))
  for (i in seq_len(nrow(fits))) {
    yi <- y[g == fits$group[i] & !is.na(y)]
    r <- ref_fit(yi)
    expect_identical(fits$n[i], as.double(length(yi)))
    expect_equal(unlist(fits[i, c("mu", "kappa", "logLik", "se_mu", "se_kappa")]),
                 r[c("mu", "kappa", "ll", "se_mu", "se_kappa")],
                 tolerance = 1e-9, ignore_attr = TRUE)
  }
  # Integer groups with gaps and an offset index the groups directly.
  gi <- as.integer(g * 2) + 7L
  fi <- vm_fit(y, group = gi)
  expect_identical(fi$group, c(5L, 14L, 27L))
  expect_equal(fi[-1], fits[-1])
  # The same from grouped statistics, from a data frame with two grouping
  # columns, and from a dplyr-grouped data frame.
  expect_identical(vm_fit(vm_stats(y, group = g)), fits)
  df <- data.frame(dir = y, g = g, h = g > 0)
  two <- vm_fit(df, col = "dir", group = c("h", "g"))
  expect_identical(names(two)[1:3], c("h", "g", "n"))
  expect_equal(two$kappa, fits$kappa[c(1, 2, 3)])
  gd <- dplyr::group_by(df, g)
  expect_equal(vm_fit(gd, col = dir)$kappa, fits$kappa)
  # A missing group value is a group of its own, last.
  gna <- replace(g, 1:500, NA)
  fna <- vm_fit(y, group = gna)
  expect_identical(fna$group, c(-1, 3.5, 10, NA))
  expect_equal(fna$kappa[4], ref_fit(y[1:500][!is.na(y[1:500])])[["kappa"]],
               tolerance = 1e-9)
  # Factors keep their level order; levels with no rows are left out.
  f <- factor(ifelse(g > 0, "pos", "neg"), levels = c("pos", "zero", "neg"))
  ff <- vm_fit(y, group = f)
  expect_identical(as.character(ff$group), c("pos", "neg"))
})

test_that("double group values give the groups of sort(unique()) and their sums", {
  # Groups found by value must be those of R's sort(unique(g), na.last =
  # TRUE) (0 and -0 one group, NA and NaN two, in the order they first
  # appear), with the sums of the same groups given as integer codes.
  set.seed(12)
  n <- 6000
  cases <- list(
    special = sample(c(-0, 0, NaN, NA, Inf, -Inf, 1e-300, 2.5), n, TRUE),
    na_first = sample(c(NA, NaN, 1, -1), n, TRUE),
    many = round(runif(n) * 3000, 1),
    one = rep(pi, n)
  )
  y <- rvm(n, 1, 4)
  y[c(3, 50)] <- NA
  w <- rexp(n)
  for (nm in names(cases)) {
    g <- cases[[nm]]
    values <- sort(unique(g), na.last = TRUE)
    code <- match(g, values)
    for (wt in list(NULL, w)) {
      s <- vm_stats(y, group = g, weights = wt, threads = 2)
      ref <- vm_stats(y, group = code, weights = wt)
      expect_identical(s$keys$group, values, label = nm)
      for (f in c("n", "C", "S", "ref", "disp", "n_missing")) {
        expect_identical(s[[f]], ref[[f]], label = paste(nm, f))
      }
      expect_identical(unclass(vm_stats(y, group = g, weights = wt,
                                        threads = 1))[-1],
                       unclass(s)[-1], label = nm)
    }
  }
})

test_that("groups that cannot be fitted get NA rows and one warning", {
  y <- c(wind[1:20], 1, 1, 2, NA)
  g <- c(rep("a", 20), "b", "b", "c", "d")
  expect_warning(fits <- vm_fit(y, group = g),
                 "3 of 4 groups could not be fitted")
  expect_identical(fits$n, c(20, 2, 1, 0))
  expect_true(all(is.na(fits[2:4, c("mu", "kappa", "se_mu", "se_kappa", "logLik")])))
  expect_false(anyNA(fits[1, ]))
})

test_that("grouped statistics combine by group value", {
  a <- vm_stats(wind[1:100], group = rep(c("x", "y"), 50))
  b <- vm_stats(wind[101:310], group = rep(c("z", "y"), 105))
  s <- a + b
  g <- c(rep(c("x", "y"), 50), rep(c("z", "y"), 105))
  whole <- vm_stats(wind, group = g)
  expect_identical(s$keys, whole$keys)
  expect_identical(s$n, whole$n)
  expect_equal(as.data.frame(s), as.data.frame(whole), tolerance = 1e-13)
  expect_error(a + vm_stats(wind), "grouped and ungrouped")
})

test_that("units: degrees and circular objects give the fits in their own units", {
  deg <- c(wind, NA) * 180 / pi
  ref <- vm_fit(deg, units = "degrees")
  fit <- vm_fit(vm_stats(deg, units = "degrees"))
  expect_equal(coef(fit), coef(ref), tolerance = 1e-12)
  expect_equal(vcov(fit), vcov(ref), tolerance = 1e-10)
  expect_equal(logLik(fit), logLik(ref), tolerance = 1e-12)
  # Independently: mu and its standard error scale by 180 / pi, and the
  # log-likelihood of the per-degree density shifts by n log(pi / 180).
  rad <- vm_fit(wind)
  expect_equal(coef(fit)[["mu"]], coef(rad)[["mu"]] * 180 / pi,
               tolerance = 1e-12)
  expect_equal(as.numeric(logLik(fit)),
               as.numeric(logLik(rad)) + 310 * log(pi / 180), tolerance = 1e-12)
  g <- rep(c("a", "b"), length.out = 311)
  gd <- vm_fit(deg, group = g, units = "degrees")
  gr <- vm_fit(c(wind, NA), group = g)
  expect_equal(gd$mu, gr$mu * 180 / pi, tolerance = 1e-12)
  expect_equal(gd$se_mu, gr$se_mu * 180 / pi, tolerance = 1e-12)
  expect_equal(gd$kappa, gr$kappa, tolerance = 1e-12)
  expect_equal(gd$logLik, gr$logLik + gd$n * log(pi / 180), tolerance = 1e-12)
  # Chunks in degrees combine; degrees and radians do not.
  s <- vm_stats(deg[1:10], units = "degrees") +
    vm_stats(deg[11:311], units = "degrees")
  expect_equal(coef(vm_fit(s)), coef(ref), tolerance = 1e-12)
  expect_error(s + vm_stats(wind), "in degrees with ones in radians")
  # Degrees are never assumed; data that look like them get a warning.
  expect_warning(vm_stats(c(350, 5, 10, 355, 0, 20)), "look like degrees")
  # A circular object in compass conventions is read in its own.
  as_compass <- function(v) {
    structure(v, circularp = list(type = "angles", units = "degrees",
                                  template = "geographics", modulo = "2pi",
                                  zero = pi / 2, rotation = "clock"),
              class = c("circular", "numeric"))
  }
  compass <- as_compass(c(80, 95, 100, 85, 70))
  cf <- vm_fit(vm_stats(compass))
  expect_equal(coef(cf), coef(vm_fit(compass)), tolerance = 1e-12)
  expect_equal(vm_fit(vm_stats(compass, group = c(1, 1, 2, 2, 2)))$mu,
               c(87.5, coef(vm_fit(as_compass(c(100, 85, 70))))[["mu"]]),
               tolerance = 1e-12)
})

test_that("print, format and as.data.frame", {
  s <- vm_stats(c(wind, NA), group = rep(c("a", "b"), length.out = 311))
  df <- as.data.frame(s)
  expect_identical(names(df),
                   c("group", "n", "C", "S", "ref", "disp", "n_missing"))
  expect_identical(df$n_missing, c(1, 0))
  expect_snapshot({
    print(s)
    print(vm_stats(wind), digits = 3)
    print(vm_stats(c(10, 20, 30), units = "degrees"))
  })
  expect_output(print(vm_stats((1:30) / 10, group = 1:30), n = 2),
                "28 more groups")
})

test_that("vm_stats and grouped vm_fit argument errors", {
  df <- data.frame(dir = wind, txt = "a")
  expect_snapshot(error = TRUE, {
    vm_stats("a")
    vm_stats(wind, col = "dir")
    vm_stats(c(wind, Inf))
    vm_stats(wind, weights = -wind)
    vm_stats(wind, weights = 1:3)
    vm_stats(wind, group = 1:3)
    vm_stats(df)
    vm_stats(df, col = "nope")
    vm_stats(df, col = txt)
    vm_stats(df, col = dir, group = "nope")
    vm_fit(vm_stats(numeric()))
    vm_fit(letters, group = 1:26)
    c(vm_stats(wind), 1)
    residuals(vm_fit(vm_stats(wind)))
    fitted(vm_fit(vm_stats(wind)))
  })
})

test_that("weights whose sums overflow and print's n are named in errors", {
  g <- rep(c("a", "b"), length.out = 310)
  # Each weight is finite, their total is not.
  huge <- rep(1e307, 310)
  s <- vm_stats(wind)
  expect_snapshot(error = TRUE, {
    vm_stats(wind, weights = huge)
    vm_stats(wind, weights = huge, group = g)
    vm_fit(wind, weights = huge, group = g)
    vm_fit(c(1, Inf, 2), group = c(1, 1, 2))
    print(s, n = NA)
    print(s, n = -1)
    print(s, n = "all")
  })
  # Large weights short of that keep their scale: a constant factor changes
  # no estimate, only the total weight.
  big <- vm_stats(wind, weights = rep(1e305, 310), group = g)
  one <- vm_stats(wind, group = g)
  expect_equal(big$n, one$n * 1e305)
  expect_equal(vm_fit(big)$kappa, vm_fit(one)$kappa, tolerance = 1e-12)
  expect_equal(vm_fit(big)$mu, vm_fit(one)$mu, tolerance = 1e-12)
  expect_output(print(vm_stats((1:30) / 10, group = 1:30), n = Inf),
                "30 groups")
})
