# Circular summaries against closed forms written here, a brute-force median
# in R, and circular's values where its method is the same.

# The median by definition: the sample angles minimising the summed arc
# distance (within 1e-9), their circular mean when several do.
brute_median <- function(x) {
  a <- x %% (2 * pi)
  d <- vapply(a, function(p) sum(pi - abs(pi - abs(a - p))), 0)
  w <- unique(a[d <= min(d) + 1e-9])
  if (length(w) == 1L) return(w)
  atan2(sum(sin(w)), sum(cos(w)))
}
brute_range <- function(x) {
  a <- sort(x %% (2 * pi))
  2 * pi - max(diff(c(a, a[1] + 2 * pi)))
}
ang_diff <- function(a, b) abs(atan2(sin(a - b), cos(a - b)))

test_that("sum-based summaries match their closed forms, with and without weights", {
  cases <- list(
    list(x = c(0.1, 0.5, 1.2, 6.1), w = NULL),
    list(x = c(-3, 3, 2.9, -2.8, 3.1), w = NULL),
    list(x = c(1, 2, 4), w = c(2, 0.5, 1)),
    list(x = c(0.3, 0.3, 0.3, 0.31), w = NULL),
    list(x = seq(0, 6, by = 0.7), w = seq_along(seq(0, 6, by = 0.7)))
  )
  for (cs in cases) {
    x <- cs$x
    w <- if (is.null(cs$w)) rep(1, length(x)) else cs$w
    n <- sum(w)
    C <- sum(w * cos(x)); S <- sum(w * sin(x))
    C2 <- sum(w * cos(2 * x)); S2 <- sum(w * sin(2 * x))
    R <- sqrt(C^2 + S^2) / n
    R2 <- sqrt(C2^2 + S2^2) / n
    mu <- atan2(S, C)
    expect_equal(circ_mean(x, weights = cs$w), mu, tolerance = 1e-13)
    expect_equal(circ_rbar(x, weights = cs$w), R, tolerance = 1e-13)
    # 1 - Rbar as the mean of 1 - cos(x - mu), without cancellation.
    om <- sum(w * 2 * sin((x - mu) / 2)^2) / n
    expect_equal(circ_var(x, weights = cs$w), om, tolerance = 1e-10)
    expect_equal(circ_sd(x, weights = cs$w), sqrt(-2 * log1p(-om)), tolerance = 1e-10)
    expect_equal(circ_disp(x, weights = cs$w), (1 - R2) / (2 * R^2),
                 tolerance = 1e-11)
    m <- circ_moments(x, p = 2, weights = cs$w)
    expect_equal(c(m$cos, m$sin, m$rbar), c(C2, S2, R2 * n) / n, tolerance = 1e-12)
    a2 <- sum(w * cos(2 * (x - mu))) / n
    b2 <- sum(w * sin(2 * (x - mu))) / n
    expect_equal(c(m$cos_centred, m$sin_centred), c(a2, b2), tolerance = 1e-11)
    # Skewness and kurtosis divide by powers of 1 - Rbar: checked where
    # that is not tiny.
    if (om > 1e-3) {
      expect_equal(m$skewness, b2 / om^1.5, tolerance = 1e-10)
      expect_equal(m$kurtosis, (a2 - R^4) / om^2, tolerance = 1e-10)
    }
    m3 <- circ_moments(x, p = 3, weights = cs$w)
    expect_equal(c(m3$cos, m3$sin), c(sum(w * cos(3 * x)), sum(w * sin(3 * x))) / n,
                 tolerance = 1e-12)
  }
})

test_that("1 - Rbar of a concentrated sample keeps its digits", {
  x <- c(1, 1 + 1e-9, 1 - 2e-9)
  mu <- 1 - 1e-9 / 3
  om <- mean(2 * sin((x - mu) / 2)^2)
  expect_equal(circ_var(x), om, tolerance = 1e-6)
  expect_equal(circ_sd(x), sqrt(-2 * log1p(-om)), tolerance = 1e-6)
  expect_equal(circ_var(vm_stats(x)), om, tolerance = 1e-6)
  expect_equal(circ_summary(x)$var, om, tolerance = 1e-6)
  expect_identical(circ_var(c(2, 2, 2)), 0)
})

test_that("the median is the exact minimiser: ties, even n, straddling 0", {
  set.seed(11)
  for (i in 1:150) {
    n <- sample(1:25, 1)
    x <- switch(i %% 3 + 1,
                rvm(n, mu = 0, kappa = 3),           # straddles the origin
                round(runif(n, -4, 8), 1),           # ties
                runif(n, 0, 2 * pi))
    b <- brute_median(x)
    m <- suppressWarnings(circ_median(x, units = "radians"))
    if (is.na(b) || is.na(m)) next
    expect_lt(ang_diff(m, b), 1e-12)
    expect_equal(circ_range(x, units = "radians"), brute_range(x), tolerance = 1e-12)
  }
  deg <- function(...) c(...)
  cases <- list(
    list(x = deg(350, 5, 10), med = 5, rng = 20),
    list(x = deg(350, 5, 10, 20), med = 7.5, rng = 30),
    list(x = deg(355, 355, 10), med = 355, rng = 15),
    list(x = deg(40), med = 40, rng = 0),
    list(x = deg(40, 60), med = 50, rng = 20),
    list(x = deg(170, 190, 200), med = 190, rng = 30),
    list(x = deg(7, 7, 7, 7), med = 7, rng = 0),
    list(x = deg(0, 0, 1, 1), med = 0.5, rng = 1)
  )
  for (cs in cases) {
    expect_equal(as.vector(circ_median(cs$x, units = "degrees")), cs$med,
                 tolerance = 1e-12)
    expect_equal(circ_range(cs$x, units = "degrees"), cs$rng, tolerance = 1e-12)
  }
})

test_that("weighted medians are those of the repeated sample, grouped ones each group's", {
  set.seed(13)
  for (i in 1:40) {
    n <- sample(1:12, 1)
    x <- round(runif(n, -4, 4), 2)
    w <- sample(0:4, n, replace = TRUE)
    if (sum(w) == 0) next
    rep_x <- rep(x, w)
    m1 <- suppressWarnings(circ_median(x, weights = w, units = "radians"))
    m2 <- suppressWarnings(circ_median(rep_x, units = "radians"))
    if (is.na(m2)) {
      expect_true(is.na(m1))
      next
    }
    expect_lt(ang_diff(m1, m2), 1e-12)
    expect_equal(circ_range(x, weights = w, units = "radians"),
                 circ_range(rep_x, units = "radians"), tolerance = 1e-12)
  }
  # Fractional weights: the minimiser of the weighted distance, by brute force.
  x <- c(0.1, 0.5, 2, 6)
  w <- c(0.3, 1.7, 0.2, 0.9)
  d <- vapply(x, function(p) sum(w * (pi - abs(pi - abs(x - p)))), 0)
  expect_equal(as.vector(circ_median(x, weights = w)), x[which.min(d)])
  set.seed(4)
  y <- c(rvm(30, 1, 3), rvm(25, -1, 1), rvm(1, 0, 1))
  g <- factor(rep(c("p", "q", "r"), c(30, 25, 1)))
  tab <- circ_summary(y, group = g, weights = rep(1:2, 28))
  for (i in 1:3) {
    sel <- g == levels(g)[i]
    expect_equal(tab$median[i],
                 as.vector(circ_median(y[sel], weights = rep(1:2, 28)[sel])),
                 tolerance = 1e-14)
  }
})

test_that("balanced samples have no mean direction nor median: NA with a warning", {
  for (x in list(c(0, pi), c(0, 2 * pi / 3, 4 * pi / 3), c(1, 1 + pi))) {
    expect_warning(mu <- circ_mean(x), "undefined")
    expect_true(is.na(mu))
    expect_warning(me <- circ_median(x), "undefined")
    expect_true(is.na(me))
    ws <- character()
    withCallingHandlers(tab <- circ_summary(x), warning = function(w) {
      ws <<- c(ws, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_match(ws, "undefined", all = TRUE)
    expect_length(ws, 2L)
    expect_true(is.na(tab$mean) && is.na(tab$median))
    expect_lt(circ_rbar(x), 1e-15)
  }
})

test_that("degrees, hours and circular objects come back in their own units", {
  x <- c(350, 5, 10, 355, 0, 20)
  r <- x * pi / 180
  expect_equal(circ_mean(x, units = "degrees"), circ_mean(r) * 180 / pi %% 360,
               tolerance = 1e-12)
  expect_equal(circ_sd(x, units = "degrees"), circ_sd(r) * 180 / pi, tolerance = 1e-12)
  expect_equal(circ_range(x, units = "degrees"), 30, tolerance = 1e-12)
  expect_equal(circ_mean(c(23, 1), units = "hours"), 0)
  compass <- structure(c(80, 95, 100, 85, 120),
    circularp = list(type = "angles", units = "degrees", template = "geographics",
                     modulo = "2pi", zero = pi / 2, rotation = "clock"),
    class = c("circular", "numeric"))
  expect_equal(as.vector(circ_median(compass)), 95, tolerance = 1e-12)
  expect_equal(circ_mean(compass), coef(vm_fit(compass))[["mu"]], tolerance = 1e-12)
  tab <- circ_summary(compass)
  expect_equal(tab$median, 95, tolerance = 1e-12)
  expect_equal(tab$kappa, coef(vm_fit(compass))[["kappa"]], tolerance = 1e-10)
  # Moments in the data's own zero and sense of rotation: those of the same
  # numbers taken as plain degrees.
  plain <- circ_moments(c(80, 95, 100, 85, 120), p = 2, units = "degrees")
  cm <- circ_moments(compass, p = 2)
  for (f in c("cos", "sin", "direction", "sin_centred", "skewness", "kurtosis")) {
    expect_equal(cm[[f]], plain[[f]], tolerance = 1e-10)
  }
  expect_equal(circ_moments(compass, p = 1)$direction,
               circ_mean(c(80, 95, 100, 85, 120), units = "degrees"), tolerance = 1e-10)
})

test_that("the values of circular agree where its definitions are ours", {
  skip_if_not_installed("circular")
  set.seed(3)
  x <- runif(21, 0, 2 * pi)
  cx <- circular::circular(x)
  expect_lt(ang_diff(circ_median(x), as.vector(circular::median.circular(cx))), 1e-12)
  expect_equal(circ_sd(x), circular::sd.circular(cx), tolerance = 1e-12)
  expect_equal(circ_var(x), circular::var.circular(cx), tolerance = 1e-12)
  expect_equal(circ_rbar(x), circular::rho.circular(cx), tolerance = 1e-12)
  expect_equal(circ_range(x), as.vector(circular::range.circular(cx)), tolerance = 1e-12)
  tm <- circular::trigonometric.moment(cx, p = 2)
  m <- circ_moments(x, p = 2)
  expect_equal(c(m$rbar, m$cos, m$sin), c(tm$rho, tm$cos, tm$sin), tolerance = 1e-12)
})

test_that("circ_summary is the table of the single summaries, per group", {
  set.seed(5)
  x <- c(rvm(40, 1, 4), rvm(31, -2, 1))
  g <- rep(c("b", "a"), c(40, 31))
  tab <- circ_summary(x, group = g)
  expect_identical(tab$group, c("a", "b"))
  for (i in 1:2) {
    xi <- x[g == tab$group[i]]
    expect_equal(tab$n[i], length(xi))
    expect_equal(tab$mean[i], circ_mean(xi), tolerance = 1e-13)
    expect_equal(tab$rbar[i], circ_rbar(xi), tolerance = 1e-13)
    expect_equal(tab$var[i], circ_var(xi), tolerance = 1e-12)
    expect_equal(tab$sd[i], circ_sd(xi), tolerance = 1e-11)
    expect_equal(tab$median[i], as.vector(circ_median(xi)), tolerance = 1e-13)
    expect_equal(tab$kappa[i], coef(vm_fit(xi))[["kappa"]], tolerance = 1e-10)
  }
  # NA angles: NA rows unless dropped.
  y <- c(x, NA)
  gg <- c(g, "a")
  t1 <- circ_summary(y, group = gg)
  expect_true(is.na(t1$mean[1]) && !is.na(t1$mean[2]))
  t2 <- circ_summary(y, group = gg, na.rm = TRUE)
  expect_equal(t2[, -1], tab[, -1])
  # One angle: no concentration, but a median.
  t3 <- circ_summary(2)
  expect_true(is.na(t3$kappa))
  expect_equal(t3$median, 2)
})

test_that("statistics keep the second moment exactly through c(), chunks and groups", {
  set.seed(7)
  x <- rvm(500, 2, 2)
  g <- sample(c(1.5, 2.5, 3.5), 500, replace = TRUE)
  whole <- vm_stats(x, moments = TRUE)
  expect_equal(whole$C2, sum(cos(2 * x)), tolerance = 1e-13)
  expect_equal(whole$S2, sum(sin(2 * x)), tolerance = 1e-13)
  parts <- c(vm_stats(x[1:123], moments = TRUE), vm_stats(x[124:500], moments = TRUE))
  expect_equal(c(parts$C2, parts$S2), c(whole$C2, whole$S2), tolerance = 1e-14)
  ch <- vm_stats_chunks(list(x[1:200], x[201:500]), moments = TRUE)
  expect_equal(circ_disp(ch), circ_disp(x), tolerance = 1e-13)
  gs <- vm_stats(x, group = g, moments = TRUE)
  for (i in 1:3) {
    xi <- x[g == gs$keys$group[i]]
    expect_equal(circ_disp(gs)[[i]], circ_disp(xi), tolerance = 1e-12)
    expect_equal(circ_moments(gs, p = 2)$kurtosis[[i]], circ_moments(xi, p = 2)$kurtosis,
                 tolerance = 1e-11)
  }
  expect_named(circ_mean(gs), c("1.5", "2.5", "3.5"))
  tab <- circ_summary(gs)
  expect_equal(tab$mean, circ_summary(x, group = g)$mean, tolerance = 1e-13)
  expect_true(all(is.na(tab$median)))
  # A fit from statistics with the moments is the fit without them.
  expect_equal(coef(vm_fit(whole)), coef(vm_fit(vm_stats(x))))
  # Mixed: no second moment survives.
  expect_null(c(whole, vm_stats(x))$C2)
})

test_that("results are the same for every thread count", {
  set.seed(2)
  x <- runif(20000, 0, 2 * pi)
  g <- sample(1:4, 20000, replace = TRUE)
  expect_identical(circ_summary(x, group = g, threads = 1),
                   circ_summary(x, group = g, threads = 2))
  expect_identical(circ_disp(x, threads = 1), circ_disp(x, threads = 2))
})

test_that("bad input gets an error naming the argument", {
  s <- vm_stats(wind)
  expect_error(circ_median(s), "needs the angles")
  expect_error(circ_range(s), "needs the angles")
  expect_error(circ_disp(s), "moments = TRUE")
  expect_error(circ_mean(s, weights = 1), "'weights'")
  expect_error(circ_mean("a"), "'x' must be numeric")
  expect_error(circ_mean(1:3, weights = 1:2), "'weights'")
  expect_error(circ_mean(1:3, weights = c(1, -1, 1)), "'weights'")
  expect_error(circ_mean(c(1, Inf)), "infinite")
  expect_error(circ_median(c(1, Inf)), "infinite")
  expect_error(circ_median(1:3, weights = c(1, NA, 1)), "'weights'")
  expect_error(circ_summary(c(1, 2), weights = c(1, -1)), "'weights'")
  expect_error(circ_mean(1, na.rm = NA), "'na.rm'")
  expect_error(circ_moments(1, p = 0), "'p'")
  expect_error(circ_summary(1:3, group = 1:2), "'group'")
  expect_error(circ_median(numeric()), "at least 1")
  expect_error(circ_mean(1, units = "grads"), "'units'")
  expect_true(is.na(circ_median(c(1, NA))))
  expect_equal(as.vector(circ_median(c(1, NA, 2, 3), na.rm = TRUE)), 2)
})

test_that("a database table gives the second moment in its one query, only when asked", {
  con <- sqlite_connect()
  on.exit(DBI::dbDisconnect(con))
  set.seed(9)
  df <- data.frame(dir = rvm(300, 1, 3) * 180 / pi, st = rep(c("a", "b", "c"), 100),
                   w = rep(c(1, 2.5), 150))
  DBI::dbWriteTable(con, "readings", df)
  tab <- dplyr::tbl(con, "readings")
  s <- vm_stats(dplyr::group_by(tab, st), col = dir, units = "degrees", moments = TRUE)
  mem <- vm_stats(df$dir, group = df$st, units = "degrees", moments = TRUE)
  expect_equal(c(s$C2, s$S2), c(mem$C2, mem$S2), tolerance = 1e-12)
  expect_equal(circ_disp(s), circ_disp(mem), tolerance = 1e-12)
  expect_equal(circ_summary(s)$mean, circ_summary(mem)$mean, tolerance = 1e-12)
  sw <- vm_stats(tab, col = dir, weights = w, units = "degrees", moments = TRUE)
  expect_equal(circ_disp(sw), circ_disp(df$dir, weights = df$w, units = "degrees"),
               tolerance = 1e-12)
  expect_error(circ_mean(tab), "vm_stats")
  expect_error(circ_summary(tab), "vm_stats")
  # A fit's query stays without them.
  expect_null(vm_stats(tab, col = dir, units = "degrees")$C2)
  q <- vanomir:::db_stats_query(tab, "dir")
  expect_false(grepl("2.0", q, fixed = TRUE))
})
