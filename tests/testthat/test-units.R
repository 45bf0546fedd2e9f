# Units and circular objects. The circular objects are built by hand (class
# and circularp attribute), so these tests need no package; the last ones
# compare with objects made by the circular package when it is installed.

as_circ <- function(x, units, zero = 0, rotation = "counter",
                    template = "none", modulo = "asis") {
  structure(x, circularp = list(type = "angles", units = units,
                                template = template, modulo = modulo,
                                zero = zero, rotation = rotation),
            class = c("circular", "numeric"))
}

# Signed difference reduced into (-half, half].
reduce <- function(d, turn) turn / 2 - (turn / 2 - d) %% turn

test_that("one sample in any units and conventions gives the same fit", {
  set.seed(11)
  r <- rvm(60, 0.7, 3)                      # radians, zero 0, counter
  ref <- vm_fit(r)
  # Each case: data in its conventions, radians per unit, zero, sign.
  cases <- list(
    degrees = list(y = r * 180 / pi, units = "degrees", zero = 0, s = 1,
                   circ = FALSE),
    compass = list(y = (pi / 2 - r) * 180 / pi, units = "degrees",
                   zero = pi / 2, s = -1, circ = TRUE),
    rotated = list(y = -(r - 2), units = "radians", zero = 2, s = -1,
                   circ = TRUE),
    hours = list(y = (r + 1) * 12 / pi, units = "hours", zero = -1, s = 1,
                 circ = TRUE)
  )
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    scale <- switch(cs$units, radians = 1, degrees = pi / 180, hours = pi / 12)
    fit <- if (cs$circ) {
      vm_fit(as_circ(cs$y, cs$units, cs$zero, if (cs$s < 0) "clock" else "counter"))
    } else {
      vm_fit(cs$y, units = cs$units)
    }
    turn <- 2 * pi / scale
    # mu: the mean direction of the data as given, computed on the data.
    mu_own <- atan2(sum(sin(cs$y * scale)), sum(cos(cs$y * scale))) / scale
    expect_equal(coef(fit)[["mu"]], mu_own, tolerance = 1e-12, label = nm)
    expect_equal(coef(fit)[["mu"]],
                 reduce(cs$s * (coef(ref)[["mu"]] - cs$zero) / scale, turn),
                 tolerance = 1e-12, label = nm)
    expect_equal(coef(fit)[["kappa"]], coef(ref)[["kappa"]],
                 tolerance = 1e-14, label = nm)
    # vcov: the mu row and column in the data's units, kappa's unchanged.
    expect_equal(vcov(fit), vcov(ref) / outer(c(scale, 1), c(scale, 1)),
                 tolerance = 1e-14, label = nm)
    # The log-likelihood of the density per unit of the data.
    ll <- sum(log(dvm(r, coef(ref)[["mu"]], coef(ref)[["kappa"]]) * scale))
    expect_equal(as.numeric(logLik(fit)), ll, tolerance = 1e-12, label = nm)
    expect_identical(fit$conventions$units, cs$units)
    expect_equal(fit$y, ref$y, tolerance = 1e-13)
    ci <- confint(fit)
    expect_equal(ci["mu", 2] - ci["mu", 1],
                 (confint(ref)["mu", 2] - confint(ref)["mu", 1]) / scale,
                 tolerance = 1e-12)
    expect_lt(abs(fit$score[["mu"]]), 1e-8)
  }
})

test_that("circular objects from the circular package are read the same", {
  skip_if_not_installed("circular")
  set.seed(12)
  deg <- c(rvm(40, 30, 4, units = "degrees"), NA)
  for (tpl in c("none", "geographics")) {
    x <- circular::circular(deg, units = "degrees", template = tpl)
    fit <- vm_fit(x)
    cf <- circular::mean.circular(x, na.rm = TRUE)
    expect_equal(coef(fit)[["mu"]], reduce(as.numeric(cf), 360),
                 tolerance = 1e-10)
    expect_equal(coef(fit)[["kappa"]], coef(vm_fit(deg, units = "degrees"))[["kappa"]],
                 tolerance = 1e-14)
    # The density per degree; circular's is per radian.
    x <- x[!is.na(x)]
    d <- dvm(x, 30, 4)
    ref <- circular::dvonmises(x, circular::circular(30, units = "degrees",
                                                     template = tpl), 4)
    expect_equal(d, as.numeric(ref) * pi / 180, tolerance = 1e-13)
    expect_null(attributes(d))
  }
  hours <- circular::circular(c(23, 1, 0.5, 22.5, 2), units = "hours")
  expect_equal(coef(vm_fit(hours))[["mu"]],
               reduce(as.numeric(circular::mean.circular(hours)), 24),
               tolerance = 1e-10)
})

test_that("dvm in degrees is the density per degree, circular in no result", {
  expect_equal(integrate(dvm, 0, 360, mu = 200, kappa = 3,
                         units = "degrees")$value, 1, tolerance = 1e-10)
  x <- c(a = -170, b = 10, c = 95, d = NA)
  expect_equal(dvm(x, 20, 2, units = "degrees"),
               exp(2 * cos((x - 20) * pi / 180)) / (2 * pi * besselI(2, 0)) *
                 pi / 180, tolerance = 1e-14)
  expect_equal(dvm(x, 20, 2, log = TRUE, units = "deg"),
               log(dvm(x, 20, 2, units = "degrees")), tolerance = 1e-14)
  expect_identical(names(dvm(x, 20, 2, units = "degrees")), names(x))
  # A compass object: mu in its conventions, no circular class back.
  cx <- as_circ(c(p = 10, q = 100), "degrees", pi / 2, "clock", "geographics")
  d <- dvm(cx, 20, 2)
  expect_identical(attributes(d), list(names = c("p", "q")))
  expect_equal(unname(d), dvm(c(10, 100), 20, 2, units = "degrees"),
               tolerance = 1e-14)
  m <- matrix(c(0, 1, 2, 3), 2)
  expect_identical(dim(dvm(m, 0, 1, units = "degrees")), c(2L, 2L))
  # No degrees warning from a density over several turns.
  expect_silent(dvm(seq(0, 4 * pi, length.out = 50)))
})

test_that("rvm in degrees and with a circular mu", {
  set.seed(5)
  a <- rvm(200, 1, 4)
  set.seed(5)
  b <- rvm(200, 180 / pi, 4, units = "degrees")
  expect_equal(b, a * 180 / pi, tolerance = 1e-13)
  expect_true(all(b >= -180 & b < 180))
  mu <- as_circ(350, "degrees", pi / 2, "clock", "geographics", "2pi")
  set.seed(5)
  x <- rvm(2000, mu, 8)
  expect_s3_class(x, "circular")
  expect_identical(attr(x, "circularp"), attr(mu, "circularp"))
  expect_true(all(x >= 0 & x < 360))
  # The draws' mean direction, in the internal frame, is near mu's.
  th <- pi / 2 - unclass(x) * pi / 180
  dev <- atan2(mean(sin(th)), mean(cos(th))) - (pi / 2 - 350 * pi / 180)
  expect_lt(abs(atan2(sin(dev), cos(dev))), 0.03)
  expect_equal(coef(vm_fit(x))[["mu"]], 350, tolerance = 2 / 350)
})

test_that("angles that look like degrees draw a warning in fits only", {
  y <- c(350, 5, 10, 355, 0)
  expect_snapshot(fit <- vm_fit(y))
  expect_silent(vm_fit(y, units = "radians"))
  expect_silent(deg <- vm_fit(y, units = "degrees"))
  expect_equal(coef(deg)[["mu"]],
               atan2(sum(sinpi(y / 180)), sum(cospi(y / 180))) * 180 / pi,
               tolerance = 1e-12)
  expect_silent(vm_fit(as_circ(y, "degrees")))
  expect_silent(vm_fit(wind))
  expect_silent(vm_fit(c(-3, 3, 0.5)))           # spans less than 2 pi
  expect_warning(vm_fit(c(-200, 100, 5)), "look like degrees")
  expect_silent(vm_fit(c(-400, 100, 5)))         # beyond a turn of degrees
})

test_that("grouped fits warn from the range of all the angles, by any grouping", {
  # The span above 2 pi comes from two groups' extremes together, and from
  # angles far apart in the vector (in different blocks of the pass); a
  # missing angle does not count.
  set.seed(11)
  n <- 3e5
  g <- rep_len(1:4, n)
  base <- runif(n, 0, 3)
  spans <- list(wide = replace(base, c(2, n - 1), c(-1, 6)),
                narrow = replace(base, c(2, n - 1), c(-1, NA)),
                beyond = replace(base, c(2, n - 1), c(-1, 400)))
  groupings <- list(int = g, dbl = as.double(g), chr = letters[g],
                    fct = factor(g))
  for (sp in names(spans)) {
    want <- sp == "wide"
    for (gr in names(groupings)) {
      for (th in 1:2) {
        w <- NULL
        withCallingHandlers(
          vm_stats(spans[[sp]], group = groupings[[gr]], threads = th),
          warning = function(cnd) {
            w <<- conditionMessage(cnd)
            invokeRestart("muffleWarning")
          })
        expect_identical(!is.null(w) && grepl("look like degrees", w), want,
                         info = paste(sp, gr, th))
      }
    }
  }
  expect_silent(vm_stats(spans$wide, group = g, units = "radians"))
})

test_that("units argument and circular attribute errors", {
  expect_snapshot(error = TRUE, {
    dvm(1, units = "grads")
    dvm(1, units = c("degrees", "radians"))
    vm_fit(wind, units = NA)
    vm_fit(as_circ(c(1, 2, 3), "degrees"), units = "radians")
    dvm(as_circ(1, "gradians"))
    dvm(as_circ(1, "degrees", zero = NA))
    vm_fit(as_circ(c(1, 2), "degrees", rotation = "left"))
  })
  # The same units said twice is fine.
  expect_equal(coef(vm_fit(as_circ(c(1, 2, 4), "degrees"), units = "degrees")),
               coef(vm_fit(c(1, 2, 4), units = "degrees")))
})

test_that("rayleigh_pvalue: near the corrected approximation", {
  rp <- vanomir:::rayleigh_pvalue
  # The asymptotic exp(-n Rbar^2) for large n.
  expect_equal(rp(1e6, 1e-3), exp(-1), tolerance = 1e-6)
  # Monte Carlo of uniform samples of 10: the p-value of the 90% quantile
  # of Rbar is near 0.1 (the uncorrected exp(-z) is near 0.085 there).
  set.seed(1)
  rb <- replicate(20000, {
    u <- runif(10, 0, 2 * pi)
    sqrt(mean(cos(u))^2 + mean(sin(u))^2)
  })
  expect_equal(rp(10, quantile(rb, 0.9, names = FALSE)), 0.1, tolerance = 0.06)
  expect_identical(rp(5, c(0, 1)) >= 0 & rp(5, c(0, 1)) <= 1, c(TRUE, TRUE))
  skip_if_not_installed("circular")
  # circular's corrected approximation, which the exact p-value is close to
  # in the bulk (and above 50 angles circular drops the correction).
  for (n in c(5, 12, 49, 50, 80)) for (kappa in c(0, 0.5, 1.5)) {
    set.seed(n)
    y <- rvm(n, 0, kappa)
    r <- sqrt(mean(cos(y))^2 + mean(sin(y))^2)
    expect_lt(abs(rp(n, r) -
                    circular::rayleigh.test(circular::circular(y))$p.value),
              0.01)
  }
})
