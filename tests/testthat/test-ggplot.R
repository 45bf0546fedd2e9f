# The ggplot2 layers and autoplot() pictures: what they compute, where they
# draw, and that each renders.

skip_if_not_installed("ggplot2")

petals_of <- function(p) ggplot2::layer_data(p, 1L)

test_that("stat_rose counts the angles in equal arcs, wrapped, weighted", {
  y <- c(-0.1, 0.1, 0.2, pi / 2 + 0.1, 2 * pi + 0.3, 3)
  w <- c(1, 2, 1, 1, 3, 1)
  p <- ggplot2::ggplot(data.frame(y = y, w = w),
                       ggplot2::aes(y, weight = w)) +
    geom_rose(bins = 4) + coord_circ()
  d <- petals_of(p)
  cell <- floor((y %% (2 * pi)) / (pi / 2)) + 1
  expect_equal(d$count, as.vector(tapply(w, factor(cell, 1:4), sum, default = 0)))
  expect_equal(d$density, d$count / (sum(w) * pi / 2))
  expect_equal(d$y, sqrt(d$density))
  expect_equal(d$x, (1:4 - 0.5) * pi / 2)
  d2 <- petals_of(ggplot2::ggplot(data.frame(y = y * 180 / pi),
                                  ggplot2::aes(y)) +
                    geom_rose(bins = 4, units = "degrees", scale = "radius"))
  expect_equal(d2$count, as.vector(table(factor(cell, 1:4))))
  expect_equal(d2$y, d2$density)
  expect_equal(sum(d2$density * (d2$xmax - d2$xmin)), 1)
})

test_that("coord_circ draws angles where the conventions point", {
  # Screen position of the point at angle a and the outer radius.
  where <- function(units, a, ...) {
    turn <- c(radians = 2 * pi, degrees = 360)[[units]]
    p <- ggplot2::ggplot(data.frame(x = c(a, 0), y = c(1, 0)),
                         ggplot2::aes(x, y)) +
      ggplot2::geom_point() + coord_circ(units, ...)
    b <- ggplot2::ggplot_build(p)
    pt <- b$layout$coord$transform(b$data[[1L]][1L, ], b$layout$panel_params[[1L]])
    atan2(pt$y - 0.5, pt$x - 0.5) %% (2 * pi)
  }
  cases <- list(
    list("radians", 0, list(), 0),
    list("radians", pi / 2, list(), pi / 2),
    list("radians", pi / 2, list(rotation = "clock"), 3 * pi / 2),
    list("radians", 0, list(zero = pi / 2), pi / 2),
    list("degrees", 0, list(template = "geographics"), pi / 2),
    list("degrees", 90, list(template = "geographics"), 0))
  for (cs in cases) {
    got <- do.call(where, c(list(cs[[1L]], cs[[2L]]), cs[[3L]]))
    d <- abs((got - cs[[4L]] + pi) %% (2 * pi) - pi)
    expect_lt(d, 1e-6)
  }
})

test_that("autoplot() draws fits and mixtures, circular and linear", {
  set.seed(4)
  y <- rvm_mix(200, c(0.6, 0.4), c(-2, 1), c(4, 10))
  compass <- structure(c(10, 20, 350, 5, 80),
                       circularp = list(type = "angles", units = "degrees",
                                        template = "geographics",
                                        modulo = "2pi", zero = pi / 2,
                                        rotation = "clock"),
                       class = c("circular", "numeric"))
  plots <- list(ggplot2::autoplot(vm_fit(wind)),
                ggplot2::autoplot(vm_fit(wind), type = "linear", bins = 12),
                ggplot2::autoplot(vm_fit(compass)),
                ggplot2::autoplot(vm_mix(y, starts = 1)),
                ggplot2::autoplot(vm_mix(y, starts = 1), type = "linear"))
  f <- tempfile(fileext = ".png")
  on.exit(unlink(f))
  for (p in plots) {
    expect_s3_class(p, "ggplot")
    grDevices::png(f)
    print(p)
    grDevices::dev.off()
    expect_gt(file.size(f), 1000)
  }
  # The fitted curve is the density of the fit on the rose's area scale.
  fit <- vm_fit(wind)
  cv <- ggplot2::layer_data(ggplot2::autoplot(fit), 2L)
  expect_equal(cv$y^2, dvm(cv$x, coef(fit)[["mu"]], coef(fit)[["kappa"]]))
  expect_error(ggplot2::autoplot(vm_fit(vm_stats(wind))), "'object'")
  expect_error(ggplot2::autoplot(fit, bins = 1), "'bins'")
  expect_error(geom_rose(scale = "log"), "'scale'")
})

test_that("stat_circ_density draws circ_kde's estimate with its ends joined", {
  d <- data.frame(y = c(wind, wind[1:100] + 2), g = rep(c("a", "b"), c(310, 100)))
  p <- ggplot2::ggplot(d, ggplot2::aes(y, colour = g)) +
    stat_circ_density(n = 64) + coord_circ()
  ld <- ggplot2::layer_data(p, 1L)
  for (gi in 1:2) {
    part <- ld[ld$group == gi, ]
    kde <- circ_kde(d$y[d$g == c("a", "b")[gi]] %% (2 * pi), n = 64)
    expect_equal(part$y, c(kde$y, kde$y[1]))
    expect_equal(part$x, c(kde$x, 2 * pi))
  }
  a <- ggplot2::layer_data(ggplot2::ggplot(d, ggplot2::aes(y * 180 / pi)) +
                             stat_circ_density(bw = 5, units = "degrees",
                                               scale = "area"), 1L)
  kde <- circ_kde(d$y %% (2 * pi) * 180 / pi, bw = 5, units = "degrees")
  expect_equal(a$y^2, c(kde$y, kde$y[1]))
  expect_error(stat_circ_density(bw = -1), "'bw'")
  expect_error(stat_circ_density(n = 1), "'n'")
  f <- tempfile(fileext = ".png")
  on.exit(unlink(f))
  grDevices::png(f)
  print(p)
  grDevices::dev.off()
  expect_gt(file.size(f), 1000)
})

test_that("autoplot() draws density estimates, regressions and sphere fits", {
  kde <- circ_kde(wind, n = 128)
  cv <- ggplot2::layer_data(ggplot2::autoplot(kde), 1L)
  expect_equal(cv$y^2, c(kde$y, kde$y[1]))
  lin <- ggplot2::layer_data(ggplot2::autoplot(kde, type = "linear"), 1L)
  expect_equal(lin$y, c(kde$y, kde$y[1]))
  set.seed(1)
  d <- data.frame(x = rnorm(120), f = factor(rep(c("a", "b"), 60)))
  d$y <- rvm(120, 1 + 2 * atan(0.8 * d$x), 5)
  reg <- vm_reg(y ~ x, data = d)
  rl <- ggplot2::layer_data(ggplot2::autoplot(reg), 2L)
  mu <- unname(predict(reg, data.frame(x = rl$x)))
  lo <- coef(reg)[["mu0"]] - pi
  expect_equal(rl$y, lo + (mu - lo) %% (2 * pi))
  z <- matrix(rnorm(300), 100) + rep(c(0, 0, 3), each = 100)
  z <- z / sqrt(rowSums(z^2))
  fit <- vmf_fit(z)
  cen <- ggplot2::layer_data(ggplot2::autoplot(fit, data = z), 4L)
  expect_equal(c(cen$x, cen$y), c(0, 0))
  set.seed(3)
  mix <- vmf_mix(rbind(z, -z), k = 2, starts = 1)
  plots <- list(ggplot2::autoplot(kde), ggplot2::autoplot(reg),
                ggplot2::autoplot(fit, data = z), ggplot2::autoplot(mix))
  f <- tempfile(fileext = ".png")
  on.exit(unlink(f))
  for (p in plots) {
    grDevices::png(f)
    print(p)
    grDevices::dev.off()
    expect_gt(file.size(f), 1000)
  }
  expect_error(ggplot2::autoplot(vm_reg(y ~ f, data = d)), "no numeric covariate")
  expect_error(ggplot2::autoplot(reg, covariate = "f"), "'covariate'")
  w <- matrix(rnorm(400), 100)
  expect_error(ggplot2::autoplot(vmf_fit(w / sqrt(rowSums(w^2)))), "3 dimensions")
})
