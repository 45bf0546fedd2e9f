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

test_that("bins is bounded before anything is allocated, and errors name the argument given", {
  fit <- vm_fit(wind)
  mix <- vm_mix(wind, k = 1)
  # The limit itself draws; one past it, or a huge count, stops at once
  # (a billion bins would need gigabytes).
  g <- with_png(plot(fit, bins = 3600))$value
  expect_length(g$counts, 3600L)
  expect_identical(sum(g$counts), length(wind))
  expect_snapshot(error = TRUE, {
    plot(fit, breaks = "a")
    plot(fit, breaks = 1e9)
    plot(fit, bins = 1e9)
    plot(fit, bins = 3601)
    plot(fit, type = "linear", bins = 2.5)
    plot(fit, bins = c(8, 16))
    plot(mix, bins = 1e9)
    plot(mix, type = "linear", bins = 1)
  })
  # The old name still works.
  expect_identical(with_png(plot(fit, breaks = 8))$value$counts,
                   with_png(plot(fit, bins = 8))$value$counts)
})

test_that("degrees and hours on the linear axis read as directions and clock times", {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 500, height = 400)
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  ticks <- function(lo, hi, units) {
    graphics::plot.new()
    graphics::plot.window(c(lo, hi), c(0, 1))
    vanomir:::linear_ticks(lo, hi, vanomir:::plain_conv(units))
  }
  # Windows one turn apart (a mean direction written as 350 or as -10
  # degrees, 1 or 25 hours) are labelled alike, each tick by the direction
  # or time it stands for, in [0, 360) or [0, 24).
  cases <- list(list(170, 530, -190, "degrees", 360),
                list(-11, 13, 13, "hours", 24),
                list(5.5, 29.5, -18.5, "hours", 24))
  for (cs in cases) {
    a <- ticks(cs[[1]], cs[[2]], cs[[4]])
    b <- ticks(cs[[3]], cs[[3]] + cs[[2]] - cs[[1]], cs[[4]])
    expect_identical(a$labels, b$labels)
    expect_gte(length(a$at), 4L)
    expect_true(all(a$at >= cs[[1]] & a$at <= cs[[2]]))
    expect_equal(as.numeric(a$labels), a$at %% cs[[5]])
  }
  # A whole turn from 0: the right end reads 360 or 24, not 0 again.
  for (u in c("degrees", "hours")) {
    turn <- if (u == "degrees") 360 else 24
    tk <- ticks(0, turn, u)
    expect_identical(tk$labels[c(1, length(tk$labels))],
                     c("0", as.character(turn)))
  }
  # A narrow axis gets a coarser step, with labels that do not touch.
  grDevices::png(f, width = 150, height = 400)
  narrow <- ticks(-180, 180, "degrees")
  grDevices::dev.off()
  expect_lt(length(narrow$at), length(ticks(-180, 180, "degrees")$at))
  # Radians keep their plain values.
  expect_identical(ticks(-2.8, 3.4, "radians")$labels, as.character(-2:3))
})

test_that("the linear view keeps its legend off the bars and curves", {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 500, height = 400)
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  key <- list(legend = c("data", "fitted density", "uniform density"),
              fill = c("grey", NA, NA), border = c("black", NA, NA),
              lty = c(NA, 1, 2), col = c(NA, "red", "grey"))
  cuts <- seq(0, 360, by = 30)
  # Heights: a peak at the right, at the left, and at both ends.
  shapes <- list(right = c(rep(0.001, 10), 0.01, 0.02),
                 left = c(0.02, 0.01, rep(0.001, 10)),
                 both = c(0.02, rep(0.001, 10), 0.02))
  for (nm in names(shapes)) {
    dens <- shapes[[nm]]
    flat <- list(x = c(0, 360), y = c(1, 1) / 360, col = "grey", lwd = 1,
                 lty = 2)
    out <- vanomir:::linear_view(cuts, dens, list(flat), key,
                                 vanomir:::plain_conv("degrees"), "", "",
                                 "grey", "black")
    box <- out$legend$rect
    lo <- box$left
    hi <- box$left + box$w
    # The bars under the legend's width end below its lower edge.
    under <- dens[cuts[-1] >= lo & cuts[-13] <= hi]
    expect_lt(max(under), box$top - box$h, label = nm)
    expect_lte(box$top, graphics::par("usr")[4])
  }
  expect_identical(out$corner %in% c("topleft", "topright"), TRUE)
})

# The graphics calls of the plot on the current device, as a list of
# list(name, args), from its display list.
drawn_calls <- function() {
  lapply(grDevices::recordPlot()[[1]], function(e) {
    list(name = e[[2]][[1]]$name, args = as.list(e[[2]])[-1])
  })
}

test_that("every linear view has the same frame: no box, density per unit", {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 500, height = 400)
  grDevices::dev.control("enable")
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  deg <- round(wind * 180 / pi, 1)
  set.seed(4)
  y <- rvm_mix(300, c(0.6, 0.4), c(-2, 1), c(4, 10))
  cases <- list(
    list(quote(plot(vm_fit(deg, units = "degrees"), type = "linear")),
         "degree"),
    list(quote(plot(vm_mix(y, k = 2, starts = 1), type = "linear")),
         "radian"),
    list(quote(plot(vm_fit(vm_stats(deg, units = "degrees")))), "degree"),
    list(quote(plot(vm_fit(vm_stats(wind)))), "radian"))
  for (cs in cases) {
    eval(cs[[1]])
    calls <- drawn_calls()
    names <- vapply(calls, `[[`, "", "name")
    label <- deparse(cs[[1]])
    expect_false("C_box" %in% names, label = label)
    ttl <- calls[[which(names == "C_title")]]$args
    expect_identical(ttl[[4]], sprintf("density (per %s)", cs[[2]]),
                     label = label)
  }
})

test_that("the mean-direction line stops under the legend it would cross", {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 500, height = 400)
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  key <- list(legend = c("data", "fitted density", "uniform density",
                         "mean direction"),
              fill = c("grey", NA, NA, NA), border = c("black", NA, NA, NA),
              lty = c(NA, 1, 2, 2), col = c(NA, "red", "grey", "navy"))
  cuts <- seq(0, 360, by = 30)
  dens <- c(rep(0.001, 11), 0.02)
  # The legend goes top left, over the low bars; a line under its keys stops
  # at its lower edge, one clear of it runs to the top.
  for (x in c(20, 300)) {
    out <- vanomir:::linear_view(cuts, dens, list(), key,
                                 vanomir:::plain_conv("degrees"), "", "",
                                 "grey", "black",
                                 vline = list(x = x, col = "navy", lty = 2))
    box <- out$legend$rect
    expect_identical(out$corner, "topleft")
    inside <- x < box$left + box$w
    expect_identical(inside, x == 20)
    if (inside) {
      expect_equal(out$vline_top, box$top - box$h)
    } else {
      expect_identical(out$vline_top, graphics::par("usr")[4])
    }
  }
})

test_that("a fit with frequency weights is drawn as its expanded sample", {
  # A wind rose given as counts per sector, and the same angles repeated.
  sectors <- seq(15, 345, by = 30)
  counts <- c(5, 12, 30, 8, 2, 1, 0, 1, 3, 9, 14, 6)
  weighted <- vm_fit(sectors, weights = counts, units = "degrees")
  expanded <- vm_fit(rep(sectors, counts), units = "degrees")
  for (type in c("circular", "linear")) {
    for (bins in c(12L, 5L)) {
      a <- with_png(plot(weighted, type = type, bins = bins))$value
      b <- with_png(plot(expanded, type = type, bins = bins))$value
      label <- paste(type, bins)
      expect_equal(a$counts, b$counts, label = label)
      expect_equal(a$radii, b$radii, label = label)
      expect_equal(a$breaks, b$breaks, label = label)
    }
  }
  expect_identical(sum(a$counts), sum(counts))
})

test_that("the rose's legend goes beside the circle where that makes it larger", {
  f <- tempfile(fileext = ".png")
  on.exit(unlink(f))
  key <- list(legend = c("data (area = share)", "fitted density",
                         "uniform density", "mean direction (length Rbar)"),
              fill = c("grey", NA, NA, NA), border = c("black", NA, NA, NA),
              lty = c(NA, 1, 2, 1), col = c(NA, "red", "grey", "navy"))
  rmax <- 0.6
  across <- 2.44 * rmax
  # A wide figure at 72 dpi, as a vignette draws it, and a square one.
  for (size in list(c(7, 4), c(7, 7))) {
    grDevices::png(f, width = size[1] * 72, height = size[2] * 72, res = 72)
    graphics::plot.new()
    lay <- vanomir:::rose_layout(rmax, key)
    graphics::plot.window(lay$xlim, lay$ylim, asp = 1)
    pin <- graphics::par("pin")
    inches <- across * pin[1] / diff(lay$xlim)
    box <- do.call(graphics::legend,
                   c(list(lay$legend_x, lay$legend_y, xjust = lay$xjust,
                          yjust = lay$yjust, ncol = lay$ncol, plot = FALSE,
                          cex = vanomir:::legend_cex), key))$rect
    usr <- graphics::par("usr")
    grDevices::dev.off()
    label <- paste(size, collapse = " x ")
    # The legend inside the region and clear of the circle and its labels.
    expect_true(box$left >= usr[1] && box$left + box$w <= usr[2] &&
                  box$top <= usr[4] && box$top - box$h >= usr[3],
                label = label)
    expect_true(box$left >= across / 2 || box$top <= -across / 2,
                label = label)
    if (size[2] < size[1]) {
      # Wide: beside, and the circle as tall as the region.
      expect_gt(box$left, across / 2)
      expect_equal(inches, pin[2], tolerance = 1e-9)
    } else {
      expect_lt(box$top, -across / 2)
      expect_gt(inches, 0.6 * pin[2])
    }
  }
})
