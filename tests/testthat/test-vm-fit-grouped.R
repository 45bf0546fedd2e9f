# Grouped fits: a data frame of class vm_fit_grouped from every grouped path,
# with print, plot and tidy methods.

png_file <- function() {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 600, height = 600)
  f
}

# Bearings in degrees, one group pointing east and one south.
compass_groups <- function() {
  data.frame(dir = c(80, 90, 100, 85, 95, 170, 180, 190, 175, 185, 180),
             side = rep(c("east", "south"), c(5, 6)))
}

test_that("every grouped path gives a vm_fit_grouped data frame", {
  half <- rep(c("first", "second"), each = 155)
  df <- data.frame(dir = wind, half = half)
  fits <- list(vector = vm_fit(wind, group = half),
               frame = vm_fit(df, col = dir, group = "half"),
               stats = vm_fit(vm_stats(wind, group = half)))
  for (nm in names(fits)) {
    f <- fits[[nm]]
    expect_s3_class(f, c("vm_fit_grouped", "data.frame"), exact = TRUE)
    expect_identical(nrow(f), 2L, label = nm)
    expect_equal(f$mu, vapply(split(wind, half), function(y) {
      atan2(sum(sin(y)), sum(cos(y)))
    }, numeric(1), USE.NAMES = FALSE), tolerance = 1e-13, label = nm)
  }
  # Still a data frame for code that expects one; subsets keep the class
  # and the units.
  deg <- vm_fit(compass_groups(), col = dir, group = "side",
                units = "degrees")
  expect_identical(as.data.frame(deg)$side, c("east", "south"))
  sub <- deg[deg$side == "south", ]
  expect_s3_class(sub, "vm_fit_grouped")
  expect_identical(attr(sub, "conventions")$units, "degrees")
  expect_false(inherits(deg[, "mu"], "data.frame"))
})

test_that("grouped fits from a database table carry the class", {
  con <- sqlite_connect()
  on.exit(DBI::dbDisconnect(con))
  DBI::dbWriteTable(con, "g", compass_groups())
  tab <- dplyr::tbl(con, "g")
  eng <- vm_fit(dplyr::group_by(tab, side), col = dir, units = "degrees")
  expect_s3_class(eng, "vm_fit_grouped")
  mem <- vm_fit(compass_groups(), col = dir, group = "side",
                units = "degrees")
  # The same directions (180 and -180 degrees alike).
  expect_equal((eng$mu - mem$mu + 180) %% 360 - 180, c(0, 0),
               tolerance = 1e-9)
  expect_identical(attr(eng, "conventions")$units, "degrees")
})

test_that("print says the units and the groups that could not be fitted", {
  g <- c(rep("a", 20), "b", rep("c", 20))
  set.seed(3)
  y <- c(rvm(20, 1, 3), 2, rvm(20, -1, 3))
  expect_warning(fits <- vm_fit(y, group = g), "1 of 3 groups")
  out <- capture.output(print(fits))
  expect_identical(out[1:2], c(
    "von Mises fits of 3 groups, mu in radians",
    "(1 group not fitted: fewer than two distinct angles)"))
  # Then the table, every group in its own row.
  expect_match(out[3], "group +n +mu +kappa")
  expect_length(out, 6L)
  expect_match(out[5], "^ +b +1 +NA +NA")
  deg <- vm_fit(compass_groups(), col = dir, group = "side",
                units = "degrees")
  expect_identical(capture.output(print(deg))[1],
                   "von Mises fits of 2 groups, mu in degrees")
  capture.output(expect_invisible(print(deg)))
})

test_that("plot draws each group at its mean direction, R-bar long", {
  f <- png_file()
  on.exit(unlink(f))
  half <- rep(c("first", "second"), each = 155)
  fits <- vm_fit(wind, group = half)
  grDevices::dev.control("enable")
  g <- plot(fits)
  # One figure: a single circle, with an arrow for each group, labelled.
  calls <- lapply(grDevices::recordPlot()[[1]], function(e) {
    list(name = e[[2]][[1]]$name, args = as.list(e[[2]])[-1])
  })
  names <- vapply(calls, `[[`, "", "name")
  expect_identical(sum(names == "C_plot_new"), 1L)
  arrows <- calls[names == "C_arrows"]
  expect_length(arrows, 1L)
  expect_equal(arrows[[1]]$args[[3]], g$x)
  expect_equal(arrows[[1]]$args[[4]], g$y)
  texts <- unlist(lapply(calls[names == "C_text"], function(cl) {
    as.character(cl$args[[2]])
  }))
  expect_true(all(c("first", "second") %in% texts))
  # The mean resultant length of each half, from the angles.
  rbar <- vapply(split(wind, half), function(y) {
    sqrt(mean(cos(y))^2 + mean(sin(y))^2)
  }, numeric(1), USE.NAMES = FALSE)
  expect_equal(g$mean_resultant_length, rbar, tolerance = 1e-10)
  expect_identical(g$group, c("first", "second"))
  expect_equal(atan2(g$y, g$x), g$mu)
  # Compass bearings: the east group's arrow points right, the south one's
  # down, at their R-bar from the centre.
  deg <- vm_fit(compass_groups(), col = dir, group = "side",
                units = "degrees")
  h <- plot(deg, template = "geographics")
  r <- with(compass_groups(), tapply(dir * pi / 180, side, function(y) {
    sqrt(mean(cos(y))^2 + mean(sin(y))^2)
  }))
  expect_equal(h$x, c(r[["east"]], 0), tolerance = 1e-6)
  expect_equal(h$y, c(0, -r[["south"]]), tolerance = 1e-6)
  # A group that could not be fitted is left out, the rest drawn.
  expect_warning(part <- vm_fit(c(1, 1.2, 0.8, 2), group = c(1, 1, 1, 2)),
                 "1 of 2")
  expect_identical(plot(part, labels = FALSE)$group, "1")
  grDevices::dev.off()
  expect_gt(file.size(f), 2000)
})

test_that("tidy gives one row per group and term", {
  half <- rep(c("first", "second"), each = 155)
  fits <- vm_fit(wind * 180 / pi, group = half, units = "degrees")
  td <- generics::tidy(fits, conf.int = TRUE, conf.level = 0.9)
  expect_identical(names(td), c("group", "term", "estimate", "std.error",
                                "statistic", "conf.low", "conf.high",
                                "conf.method"))
  expect_identical(td$conf.method, rep("wald", 4))
  expect_identical(td$group, rep(c("first", "second"), each = 2))
  expect_identical(td$term, rep(c("mu", "kappa"), 2))
  # The same rows as tidy() of each group fitted on its own.
  for (h in c("first", "second")) {
    one <- generics::tidy(vm_fit(wind[half == h] * 180 / pi,
                                 units = "degrees"),
                          conf.int = TRUE, conf.level = 0.9)
    mine <- td[td$group == h, -1]
    rownames(mine) <- NULL
    expect_equal(mine, one, tolerance = 1e-10, label = h)
  }
  expect_false("conf.low" %in% names(generics::tidy(fits)))
  # Several key columns are all kept.
  df <- data.frame(dir = wind, a = rep(1:2, 155), b = half)
  two <- generics::tidy(vm_fit(df, col = dir, group = c("a", "b")))
  expect_identical(names(two)[1:3], c("a", "b", "term"))
  expect_identical(nrow(two), 8L)
})

test_that("grouped-fit method argument errors", {
  fits <- vm_fit(wind, group = rep(1:2, 155))
  expect_snapshot(error = TRUE, {
    plot(fits, labels = c("one", "two", "three"))
    plot(fits[, c("group", "n")])
    plot(fits, template = "compass")
    generics::tidy(fits, conf.int = "yes")
    generics::tidy(fits, conf.int = TRUE, conf.level = 95)
    print(fits, digits = 0)
  })
})
