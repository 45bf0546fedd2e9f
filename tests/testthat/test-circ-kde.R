# The kernel density estimate against the formula written here with R's
# besselI, the binned estimate against the exact one, and the bandwidth
# rules against their criteria computed independently.

kde_ref <- function(theta, x, nu, w = rep(1, length(x))) {
  vapply(theta, function(t) sum(w * exp(nu * cos(t - x))), 0) /
    (sum(w) * 2 * pi * besselI(nu, 0))
}

test_that("the exact estimate is the von Mises kernel sum, in any units", {
  set.seed(11)
  x <- c(rvm(40, 1, 3), rvm(20, -2, 10))
  w <- runif(60, 0.5, 2)
  d <- circ_kde(x, bw = 15, method = "exact")
  expect_equal(d$x, 2 * pi * (0:511) / 512)
  expect_equal(d$y, kde_ref(d$x, x, 15), tolerance = 1e-13)
  dw <- circ_kde(x, bw = 15, weights = w, n = 64, method = "exact")
  expect_equal(dw$y, kde_ref(dw$x, x, 15, w), tolerance = 1e-13)
  # Degrees: grid in degrees, density per degree.
  dd <- circ_kde(x * 180 / pi, bw = 15, units = "degrees", n = 36)
  expect_equal(dd$x, 10 * (0:35))
  expect_equal(dd$y, kde_ref(dd$x * pi / 180, x, 15) * pi / 180,
               tolerance = 1e-13)
  # A circular object, clockwise from north: grid in its own frame.
  cx <- structure(90 - x * 180 / pi,
                  circularp = list(type = "angles", units = "degrees",
                                   template = "geographics", modulo = "asis",
                                   zero = pi / 2, rotation = "clock"),
                  class = c("circular", "numeric"))
  dc <- circ_kde(cx, bw = 15, n = 36)
  expect_equal(dc$y, kde_ref(pi / 2 - dc$x * pi / 180, x, 15) * pi / 180,
               tolerance = 1e-13)
  # Integrates to one (the periodic trapezoid rule is exact to rounding for
  # so smooth a function).
  expect_equal(sum(d$y) * 2 * pi / 512, 1, tolerance = 1e-12)
  expect_equal(sum(dd$y) * 10, 1, tolerance = 1e-12)
  # predict at the grid and elsewhere.
  expect_equal(predict(d, c(d$x[5], 0.123, NA)),
               c(d$y[5], kde_ref(0.123, x, 15), NA), tolerance = 1e-13)
})

test_that("the binned estimate is within 1e-6 of the exact one, relative to its maximum", {
  set.seed(12)
  cases <- list(
    wide = list(x = rvm(3000, 0, 0.5), nu = 2),
    bimodal = list(x = c(rvm(2000, 0, 30), rvm(1000, 2.8, 60)), nu = 300),
    gap = list(x = c(rvm(2500, 1, 200), runif(5, -pi, pi)), nu = 3000),
    weighted = list(x = rvm(3000, 2, 1), nu = 40, w = rexp(3000)),
    straddle = list(x = rvm(3000, pi, 50), nu = 500)
  )
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    e <- circ_kde(cs$x, bw = cs$nu, weights = cs$w, method = "exact")
    b <- circ_kde(cs$x, bw = cs$nu, weights = cs$w, method = "binned")
    expect_equal(b$method, "binned")
    err <- max(abs(b$y - e$y)) / max(e$y)
    expect_lt(err, 1e-6, label = nm)
    # and off the grid, through predict
    at <- runif(50, -pi, pi)
    expect_lt(max(abs(predict(b, at) - predict(e, at))) / max(e$y), 1e-6,
              label = nm)
  }
  # On the grid of a compass (clockwise from north, degrees) and of axes.
  z <- rvm(3000, 1, 3) * 180 / pi
  frames <- list(
    compass = list(type = "angles", zero = pi / 2, rotation = "clock"),
    axes = list(type = "directions", zero = 0.3, rotation = "counter"))
  for (nm in names(frames)) {
    fr <- frames[[nm]]
    cz <- structure(z, circularp = list(type = fr$type, units = "degrees",
                                        template = "none", modulo = "asis",
                                        zero = fr$zero, rotation = fr$rotation),
                    class = c("circular", "numeric"))
    e <- circ_kde(cz, bw = 80, n = 360, method = "exact")
    b <- circ_kde(cz, bw = 80, n = 360, method = "binned")
    expect_lt(max(abs(b$y - e$y)) / max(e$y), 1e-6, label = nm)
  }
  # Identical for every thread count.
  x <- rvm(2e5, 1, 2)
  expect_identical(circ_kde(x, bw = 50, threads = 1)$y,
                   circ_kde(x, bw = 50, threads = 2)$y)
})

test_that("Taylor's bandwidth is the closed formula at the ML concentration", {
  set.seed(13)
  x <- rvm(80, 0.5, 2.5)
  rbar <- Mod(mean(exp(1i * x)))
  kap <- uniroot(function(k) besselI(k, 1) / besselI(k, 0) - rbar,
                 c(1e-6, 500), tol = 1e-13)$root
  nu <- (3 * 80 * kap^2 * besselI(2 * kap, 2) /
           (4 * sqrt(pi) * besselI(kap, 0)^2))^(2 / 5)
  expect_equal(circ_kde(x)$bw, nu, tolerance = 1e-8)
  # A very concentrated sample (kappa about 1e7): the concentration from
  # the fit's second pass, and I_2(2k) / I_0(k)^2 -> sqrt(pi k) (to 1e-6
  # relative here).
  xc <- rvm(60, 1, 1e7)
  kc <- coef(vm_fit(xc))[["kappa"]]
  expect_gt(kc, 1e6)
  expect_equal(circ_kde(xc, n = 16)$bw,
               (3 * 60 * kc^2 * sqrt(pi * kc) / (4 * sqrt(pi)))^(2 / 5),
               tolerance = 1e-5)
  # Weights count as repetitions.
  xr <- c(x, x[1:10])
  expect_equal(circ_kde(x, weights = rep(c(2, 1), c(10, 70)))$bw,
               circ_kde(xr)$bw, tolerance = 1e-10)
})

test_that("cross-validated bandwidths optimise their criteria", {
  set.seed(14)
  x <- c(rvm(40, 0, 6), rvm(30, 2.5, 12))
  n <- length(x)
  d <- outer(x, x, "-")
  loo <- function(nu) {
    k <- exp(nu * cos(d)) / (2 * pi * besselI(nu, 0))
    diag(k) <- 0
    rowSums(k) / (n - 1)
  }
  ml <- function(t) sum(log(loo(exp(t))))
  # int f^2 from the pairwise integral of two kernels.
  ls <- function(t) {
    nu <- exp(t)
    z <- 2 * nu * abs(cos(d / 2))
    int <- sum(besselI(z, 0)) / (2 * pi * besselI(nu, 0)^2 * n^2)
    int - 2 * mean(loo(nu))
  }
  ml_nu <- exp(optimize(ml, c(log(1), log(200)), maximum = TRUE,
                        tol = 1e-10)$maximum)
  ls_nu <- exp(optimize(ls, c(log(1), log(200)), tol = 1e-10)$minimum)
  expect_equal(circ_kde(x, bw = "ml-cv")$bw, ml_nu, tolerance = 1e-4)
  expect_equal(circ_kde(x, bw = "ls-cv")$bw, ls_nu, tolerance = 1e-4)
  # A large sample (the criteria on the binned sample) lands close to the
  # same criteria on the angles, and Taylor's rule is near the truth for a
  # von Mises sample.
  set.seed(15)
  y <- rvm(800, 1, 2)
  ny <- length(y)
  dy <- outer(y, y, "-")
  mly <- function(t) {
    nu <- exp(t)
    k <- exp(nu * (cos(dy) - 1))
    diag(k) <- 0
    sum(log(rowSums(k) / ((ny - 1) * 2 * pi * besselI(nu, 0, TRUE))))
  }
  ref <- exp(optimize(mly, c(log(5), log(500)), maximum = TRUE)$maximum)
  expect_equal(circ_kde(y, bw = "ml-cv")$bw, ref, tolerance = 1e-3)
  lsy <- function(t) {
    nu <- exp(t)
    # int f^2 by the periodic trapezoid rule (spectrally accurate).
    g <- 2 * pi * (0:2047) / 2048
    f <- rowSums(exp(nu * (cos(outer(g, y, "-")) - 1))) /
      (ny * 2 * pi * besselI(nu, 0, TRUE))
    int <- sum(f^2) * 2 * pi / 2048
    k <- exp(nu * (cos(dy) - 1))
    diag(k) <- 0
    int - 2 * sum(k) / (ny * (ny - 1) * 2 * pi * besselI(nu, 0, TRUE))
  }
  ref <- exp(optimize(lsy, c(log(5), log(500)), tol = 1e-6)$minimum)
  expect_equal(circ_kde(y, bw = "ls-cv")$bw, ref, tolerance = 1e-3)
})

test_that("the estimate agrees with circular's density on the same concentration", {
  skip_if_not_installed("circular")
  set.seed(16)
  x <- rvm(50, 1, 2)
  ref <- suppressWarnings(circular::density.circular(
    circular::circular(x), bw = 10, n = 128))
  at <- as.numeric(ref$x)
  expect_equal(predict(circ_kde(x, bw = 10), at), as.numeric(ref$y),
               tolerance = 1e-6)
})

test_that("missing values, weights and bad arguments", {
  set.seed(17)
  x <- rvm(30, 0, 2)
  a <- circ_kde(c(x, NA), bw = 5)
  expect_equal(a$y, circ_kde(x, bw = 5)$y)
  expect_equal(a$n, 30L)
  expect_s3_class(a$na.action, "omit")
  expect_error(circ_kde(c(x, NA), bw = 5, na.action = na.fail))
  # Zero weights drop angles, whole weights repeat them.
  expect_equal(circ_kde(c(x, 3), bw = 5, weights = c(rep(1, 30), 0))$y,
               circ_kde(x, bw = 5)$y, tolerance = 1e-14)
  expect_equal(circ_kde(x, bw = 5, weights = rep(3, 30))$y,
               circ_kde(rep(x, 3), bw = 5)$y, tolerance = 1e-13)
  # One angle is a kernel; with a rule, too few.
  expect_equal(circ_kde(1, bw = 4, n = 8)$y, kde_ref(2 * pi * (0:7) / 8, 1, 4),
               tolerance = 1e-13)
  expect_error(circ_kde(1), "at least 2")
  expect_error(circ_kde(c(1, 1, 1)), "one distinct angle")
  errs <- list(
    list(list(x, bw = 0), "'bw'"), list(list(x, bw = -1), "'bw'"),
    list(list(x, bw = Inf), "'bw'"), list(list(x, bw = c(1, 2)), "'bw'"),
    list(list(x, bw = "silverman"), "'bw'"), list(list(x, n = 1), "'n'"),
    list(list(x, n = 2.5), "'n'"), list(list(x, weights = 1:3), "'weights'"),
    list(list(x, weights = -x), "'weights'"),
    list(list(c(x, Inf), bw = 3), "infinite"),
    list(list("a"), "'x'"), list(list(x, method = "fast"), "'method'"),
    list(list(x, threads = 0), "'threads'"))
  for (e in errs) expect_error(do.call(circ_kde, e[[1]]), e[[2]])
  expect_error(predict(circ_kde(x, bw = 3), Inf), "'newdata'")
  # A kernel too narrow for the finest binning grid is said to be.
  expect_warning(circ_kde(x, bw = 1e7, method = "binned"), "too narrow")
  narrow <- circ_kde(x, bw = 1e7)
  expect_identical(narrow$method, "exact")
  # At an angle far from the others, one kernel's peak: I_0(nu) e^-nu is
  # (2 pi nu)^-1/2 (1 + 1/(8 nu) + ...).
  far <- which.max(vapply(seq_along(x), function(i) {
    min(abs(sin((x[i] - x[-i]) / 2)))
  }, 0))
  expect_equal(predict(narrow, x[far]),
               sqrt(1e7 / (2 * pi)) / (1 + 1 / 8e7) / 30, tolerance = 1e-9)
  # Grid of two points works.
  expect_length(circ_kde(x, bw = 3, n = 2)$y, 2L)
})

test_that("print and plots show the estimate", {
  set.seed(18)
  x <- rvm(100, 1, 3)
  d <- circ_kde(x * 180 / pi, units = "degrees")
  out <- capture.output(print(d))
  expect_match(out, "Taylor's plug-in rule", all = FALSE)
  expect_match(out, "per degree", all = FALSE)
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit({ grDevices::dev.off(); unlink(f) })
  g <- plot(d)
  # The curve's area is the probability: radius^2 / 2 integrated per radian.
  expect_equal(sum(g$radii^2 / 2) * 2 * pi / length(g$radii), 1,
               tolerance = 1e-10)
  h <- plot(d, type = "linear")
  expect_equal(diff(range(h$x)), 360)
  plot(vm_fit(x))
  expect_length(lines(circ_kde(x))$radii, 512L)
  # Over the linear view of a fit in degrees: one turn, the fit's own.
  g <- plot(vm_fit(x * 180 / pi, units = "degrees"), type = "linear")
  l <- lines(d, type = "linear")
  expect_equal(range(l$x), range(g$breaks), tolerance = 1e-9)
  expect_equal(l$y, predict(d, l$x), tolerance = 1e-6)
})

test_that("angles near the largest double are binned at their remainder", {
  skip_if_not_installed("Rmpfr")
  m <- 4096
  y <- c(1e308, -1e308, .Machine$double.xmax, -3e307)
  h <- vanomir:::native_kde_bin(y, NULL, m, 1L)
  expect_true(all(is.finite(h)))
  expect_equal(sum(h), length(y))
  # Each angle's weight goes to the two grid points about its exact
  # remainder modulo the double 2 pi.
  turn <- Rmpfr::mpfr(2 * pi, 2000)
  for (v in y) {
    r <- Rmpfr::mpfr(v, 2000) %% turn
    pos <- as.numeric(r / turn * m)
    one <- vanomir:::native_kde_bin(v, NULL, m, 1L)
    expect_equal(which(one > 0), (floor(pos) + 0:1) %% m + 1, label = format(v))
  }
})
