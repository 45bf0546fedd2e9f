# The one pass of a fit over the angles as they are: their range, count and
# missing values come from it, and missing values and attributes are left
# out of the fit's angles without a copy of the caller's vector.

test_that("the pass finds the range and the first missing angle", {
  set.seed(11)
  base <- runif(70000, -3, 3)
  cases <- list(
    list(n = 1, na = integer(0)),
    list(n = 31, na = 31),
    list(n = 33, na = c(1, 2, 33)),
    list(n = 1000, na = c(500, 501)),
    list(n = 70000, na = c(69999, 70000)),
    list(n = 70000, na = c(40000, 65537, 69000)),
    list(n = 70000, na = seq_len(70000)),
    list(n = 5, na = 3, inf = 4),
    list(n = 40, na = integer(0), inf = c(1, 40))
  )
  for (cs in cases) {
    y <- base[seq_len(cs$n)]
    if (!is.null(cs$inf)) y[cs$inf] <- c(Inf, -Inf)[seq_along(cs$inf)]
    y[cs$na] <- c(NA, NaN)[seq_along(cs$na) %% 2 + 1]
    kept <- y[!is.na(y)]
    lo <- if (length(kept)) min(kept) else Inf
    hi <- if (length(kept)) max(kept) else -Inf
    first <- if (length(cs$na)) min(cs$na) else 0
    for (th in 1:2) {
      r <- vanomir:::native_resultant(y, NULL, NULL, 1L, th)
      label <- sprintf("n = %d, %d missing, %d threads", cs$n, length(cs$na), th)
      expect_identical(c(r$lo, r$hi), c(lo, hi), label = label)
      expect_identical(r$first_missing, as.double(first), label = label)
      expect_identical(r$n_missing, as.double(length(cs$na)), label = label)
      if (length(cs$na)) {
        expect_identical(
          vanomir:::native_na_positions(y, r$first_missing, r$n_missing),
          which(is.na(y)), label = label)
      }
    }
  }
})

test_that("missing angles and attributes leave the fit as on the plain angles", {
  set.seed(12)
  n <- 20000L
  y <- rvm(n, 1, 3)
  w <- runif(n)
  holes <- c(1, 17, 9000, n)
  y_na <- y
  y_na[holes] <- c(NA, NaN, NA, NA)
  kept <- y[-holes]
  named <- stats::setNames(y_na, paste0("a", seq_len(n)))
  attr(named, "component") <- rep(1:2, length.out = n)
  for (input in list(y_na, named)) {
    for (act in list(stats::na.omit, stats::na.exclude)) {
      ref <- vm_fit(kept)
      fit <- vm_fit(input, na.action = act, threads = 2)
      expect_equal(coef(fit), coef(ref), tolerance = 1e-14)
      expect_equal(vcov(fit), vcov(ref), tolerance = 1e-13)
      expect_identical(nobs(fit), length(kept))
      expect_identical(fit$y, kept)
      expect_null(attributes(fit$y))
      expect_identical(fit$na.action, attr(act(unname(y_na)), "na.action"))
      expect_identical(length(residuals(fit)),
                       if (identical(act, stats::na.exclude)) n else n - 4L)
    }
    wfit <- vm_fit(input, weights = w)
    wref <- vm_fit(kept, weights = w[-holes])
    expect_equal(coef(wfit), coef(wref), tolerance = 1e-14)
    expect_identical(wfit$weights, w[-holes])
  }
  # The second pass of a concentrated sample leaves the missing angles out,
  # with their weights.
  yc <- rvm(n, 0.5, 1e9)
  yc[holes] <- NA
  cfit <- vm_fit(yc, weights = w)
  cref <- vm_fit(yc[-holes], weights = w[-holes])
  expect_equal(coef(cfit), coef(cref), tolerance = 1e-14)
  expect_equal(cfit$stats$dispersion, cref$stats$dispersion, tolerance = 1e-13)
})

test_that("the fit's angles are the caller's, unchanged by later edits", {
  set.seed(13)
  y <- rvm(10000, 0, 1)
  y[5] <- NA
  names(y) <- seq_along(y)
  fit <- vm_fit(y)
  kept <- unname(y[-5])
  y[6] <- 100
  expect_identical(fit$y, kept)
  back <- unserialize(serialize(fit, NULL))
  expect_identical(back$y, kept)
  fit$y[1] <- 0
  expect_identical(fit$y[-1], kept[-1])
  expect_identical(unname(y[7]), kept[6])
})

test_that("rayleigh_test takes threads, with the same result for each", {
  set.seed(14)
  y <- c(rvm(5000, 2, 0.1), NA)
  ref <- sqrt(sum(cos(y[-5001]))^2 + sum(sin(y[-5001]))^2) / 5000
  for (th in 1:2) {
    r <- rayleigh_test(y, threads = th)
    expect_equal(r$statistic[["Rbar"]], ref, tolerance = 1e-12)
    expect_identical(r$parameter, c(n = 5000L))
    v <- rayleigh_test(y, mu = 1.5, threads = th)
    expect_equal(v$statistic[["C0"]], mean(cos(y[-5001] - 1.5)), tolerance = 1e-12)
  }
  expect_identical(rayleigh_test(y, threads = 1), rayleigh_test(y, threads = 2))
  expect_error(rayleigh_test(y, threads = 0), "'threads'")
})
