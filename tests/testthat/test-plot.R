# The plots render on a real png() device; their geometry is checked on what
# plot() returns.

with_png <- function(code) {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 600, height = 600)
  on.exit(unlink(f))
  res <- withVisible(code)
  grDevices::dev.off()
  expect_gt(file.size(f), 2000)
  res
}

test_that("the circular view: petal areas are the bins' shares", {
  fit <- vm_fit(wind)
  for (bins in c(24L, 7L)) {
    out <- with_png(plot(fit, bins = bins))
    expect_false(out$visible)
    g <- out$value
    expect_equal(g$breaks, seq(0, 2 * pi, length.out = bins + 1L))
    # Counts of wind in [0, 2 pi) by bin, counted here.
    want <- as.vector(table(cut(wind %% (2 * pi), g$breaks,
                                include.lowest = TRUE, right = FALSE)))
    expect_identical(g$counts, want)
    w <- 2 * pi / bins
    expect_equal(g$radii^2 * w / 2, want / length(wind), tolerance = 1e-14)
    expect_equal(sum(g$radii^2 * w / 2), 1)
    mids <- g$breaks[-1] - w / 2
    expect_equal(g$density, dvm(mids, coef(fit)[["mu"]], coef(fit)[["kappa"]]))
  }
  expect_identical(g$zero, 0)
  expect_identical(g$rotation, "counter")
})

test_that("compass template, zero and rotation, and circular data", {
  fit <- vm_fit(wind)
  g <- with_png(plot(fit, template = "geographics"))$value
  expect_identical(c(g$zero, g$rotation), c(pi / 2, "clock"))
  g2 <- with_png(plot(fit, zero = 1, rotation = "clock"))$value
  expect_identical(c(g2$zero, g2$rotation), c(1, "clock"))
  # Compass data in degrees: their own frame and the compass by default,
  # bins in degrees.
  deg <- structure(wind * 180 / pi,
    circularp = list(type = "angles", units = "degrees",
                     template = "geographics", modulo = "2pi",
                     zero = pi / 2, rotation = "clock"),
    class = c("circular", "numeric"))
  g3 <- with_png(plot(vm_fit(deg), bins = 12L))$value
  expect_identical(c(g3$zero, g3$rotation), c(pi / 2, "clock"))
  expect_equal(g3$breaks, seq(0, 360, by = 30))
  expect_identical(g3$counts, with_png(plot(fit, bins = 12L))$value$counts)
  expect_equal(g3$density, dvm(seq(15, 345, by = 30), coef(vm_fit(deg))[["mu"]],
                               coef(fit)[["kappa"]], units = "degrees"),
               tolerance = 1e-10)
})

test_that("the linear view is centred on mu over one turn", {
  fit <- vm_fit(c(350, 5, 10, 355, 0, 20, 30, 340), units = "degrees")
  g <- with_png(plot(fit, type = "linear", bins = 12L))$value
  mu <- coef(fit)[["mu"]]
  expect_equal(range(g$breaks), mu + c(-180, 180))
  expect_identical(sum(g$counts), 8L)
  expect_null(g$radii)
  expect_equal(g$density, dvm(g$breaks[-1] - 15, mu, coef(fit)[["kappa"]],
                              units = "degrees"))
})

test_that("the linear view of clock and compass data is labelled 0 to 24 and 0 to 360", {
  # Arrivals around 23 hours and bearings around 350 degrees: each view runs
  # half a turn either side of mu, past the full turn, and its ticks are
  # labelled with the directions they stand for.
  set.seed(9)
  clock <- (rvm(60, 23, 3, units = "hours")) %% 24
  compass <- (rvm(60, 350, 3, units = "degrees")) %% 360
  axes <- structure((compass / 2) %% 180, circularp = list(
    type = "directions", units = "degrees", template = "none",
    modulo = "asis", zero = 0, rotation = "counter"),
    class = c("circular", "numeric"))
  cases <- list(
    list(fit = vm_fit(clock, units = "hours"), turn = 24),
    list(fit = vm_fit(vm_stats(clock, units = "hours")), turn = 24),
    list(fit = vm_fit(compass, units = "degrees"), turn = 360),
    list(fit = vm_fit(axes), turn = 180))
  for (cs in cases) {
    g <- with_png(if (inherits(cs$fit, "vm_fit_stats")) plot(cs$fit)
                  else plot(cs$fit, type = "linear"))$value
    mu <- coef(cs$fit)[["mu"]]
    lab <- paste(cs$turn, class(cs$fit)[1])
    expect_true(any(g$axis$at > cs$turn), label = lab)
    expect_true(all(g$axis$at >= mu - cs$turn / 2 &
                    g$axis$at <= mu + cs$turn / 2), label = lab)
    expect_identical(g$axis$labels, as.character(g$axis$at %% cs$turn),
                     label = lab)
  }
  # Radians keep R's own axis.
  g <- with_png(plot(vm_fit(wind), type = "linear"))$value
  expect_identical(g$axis$labels, as.character(g$axis$at))
  expect_null(with_png(plot(vm_fit(wind)))$value$axis)
})

test_that("plot argument errors", {
  fit <- vm_fit(wind)
  expect_snapshot(error = TRUE, {
    plot(fit, type = "rose")
    plot(fit, bins = 1)
    plot(fit, template = "clock12")
    plot(fit, rotation = "left")
    plot(fit, zero = NA)
  })
})
