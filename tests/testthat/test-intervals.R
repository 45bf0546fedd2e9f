# Bias correction, confidence intervals and simulation of a vm_fit.

# The log-likelihood from R's besselI.
ref_loglik <- function(y, mu, kappa) sum(ref_logdens(y, mu, kappa))

test_that("bias = TRUE applies Best and Fisher's formula to the exact kappa", {
  # circular::mle.vonmises(bias = TRUE) applies the same formula to its
  # approximate inverse of A; fed our exact estimate instead, its code must
  # give our corrected value, on both sides of kappa = 2 and at the clamp.
  skip_if_not_installed("circular")
  set.seed(21)
  cases <- list(c(8, 0.3), c(10, 1), c(12, 1.8), c(10, 3), c(25, 10), c(6, 40))
  seen_small <- seen_large <- FALSE
  for (case in cases) {
    y <- rvm(case[1], 0.5, case[2])
    khat <- coef(vm_fit(y))[["kappa"]]
    seen_small <- seen_small || khat < 2
    seen_large <- seen_large || khat >= 2
    corrected <- coef(vm_fit(y, bias = TRUE))[["kappa"]]
    a1inv <- circular::A1inv
    ns <- asNamespace("circular")
    unlockBinding("A1inv", ns)
    assign("A1inv", function(x) khat, envir = ns)
    ref <- tryCatch(circular::mle.vonmises(circular::circular(y), bias = TRUE)$kappa,
                    finally = assign("A1inv", a1inv, envir = ns))
    lockBinding("A1inv", ns)
    expect_equal(corrected, ref, tolerance = 1e-14)
  }
  expect_true(seen_small && seen_large)
  # A small sample with little concentration is corrected to 0.
  y <- c(0, 2, 4)
  expect_lt(coef(vm_fit(y))[["kappa"]], 2)
  expect_identical(coef(vm_fit(y, bias = TRUE))[["kappa"]], 0)
  expect_snapshot(error = TRUE, vm_fit(wind, bias = NA))
})

test_that("profile limits are where the likelihood ratio reaches its quantile", {
  for (y in list(wind, wind[1:12], c(0.1, 0.5, 1.4, -0.3, 2.2, 0.9))) {
    fit <- vm_fit(y)
    cf <- coef(fit)
    lmax <- ref_loglik(y, cf[["mu"]], cf[["kappa"]])
    for (level in c(0.5, 0.95)) {
      ci <- confint(fit, level = level)
      q <- qchisq(level, 1)
      # The profile over mu is at muhat for every kappa.
      for (k in ci["kappa", ci["kappa", ] > 0]) {
        expect_equal(2 * (lmax - ref_loglik(y, cf[["mu"]], k)), q,
                     tolerance = 1e-6)
      }
      for (m in ci["mu", ]) {
        lp <- optimize(function(k) ref_loglik(y, m, k), c(0, 10 * cf[["kappa"]]),
                       maximum = TRUE, tol = 1e-10)$objective
        expect_equal(2 * (lmax - lp), q, tolerance = 1e-6)
      }
      expect_equal(mean(ci["mu", ]), cf[["mu"]], tolerance = 1e-12)
    }
  }
})

test_that("profile intervals reach kappa = 0 and the whole circle when uniformity is not rejected", {
  y <- c(0, 2.1, 4.3, 1)
  fit <- vm_fit(y)
  expect_gt(rayleigh_test(y)$p.value, 0.1)
  ci <- confint(fit)
  expect_identical(ci["kappa", 1], 0)
  expect_equal(diff(ci["mu", ]), 2 * pi, tolerance = 1e-15, ignore_attr = TRUE)
  lmax <- ref_loglik(y, coef(fit)[["mu"]], coef(fit)[["kappa"]])
  expect_equal(2 * (lmax - ref_loglik(y, coef(fit)[["mu"]], ci["kappa", 2])), qchisq(0.95, 1),
               tolerance = 1e-6)
})

test_that("profile and bootstrap intervals cover near nominal at n = 10", {
  # A light version of bench/coverage.R: 150 samples per kappa, so the band
  # is wide; the benchmark's 2000 samples give the figures.
  set.seed(22)
  reps <- 150
  band <- qbinom(c(0.0005, 0.9995), reps, 0.95) / reps
  for (kappa in c(0.5, 5)) {
    hits <- matrix(0, 2, 2, dimnames = list(c("profile", "bootstrap"),
                                            c("mu", "kappa")))
    for (r in seq_len(reps)) {
      fit <- vm_fit(rvm(10, 1, kappa))
      for (m in rownames(hits)) {
        ci <- confint(fit, method = m, B = 99)
        d <- atan2(sin(1 - mean(ci["mu", ])), cos(1 - mean(ci["mu", ])))
        hits[m, "mu"] <- hits[m, "mu"] + (abs(d) <= diff(ci["mu", ]) / 2)
        hits[m, "kappa"] <- hits[m, "kappa"] +
          (ci["kappa", 1] <= kappa && kappa <= ci["kappa", 2])
      }
    }
    expect_true(all(hits / reps >= band[1] & hits / reps <= band[2]),
                label = paste("coverage at kappa =", kappa))
  }
})

test_that("bootstrap intervals are reproducible and identical for any thread count", {
  fit <- vm_fit(wind[1:30])
  set.seed(23)
  one <- confint(fit, method = "bootstrap", B = 200, threads = 1)
  set.seed(23)
  two <- confint(fit, method = "bootstrap", B = 200, threads = 2)
  expect_identical(one, two)
  # The bootstrap threshold is near the chi-squared one at n = 310.
  set.seed(24)
  big <- vm_fit(wind)
  expect_equal(confint(big, method = "bootstrap", B = 400), confint(big),
               tolerance = 0.05, ignore_attr = "method")
})

test_that("confint rejects an unknown method, naming it", {
  expect_snapshot(error = TRUE, {
    confint(vm_fit(wind), method = "exact")
    confint(vm_fit(wind), method = "bootstrap", B = 0)
  })
})

test_that("simulate returns a data frame of samples from the fit, as stats::simulate does", {
  fit <- vm_fit(wind)
  sims <- simulate(fit, nsim = 3, seed = 5)
  expect_s3_class(sims, "data.frame")
  expect_identical(dim(sims), c(310L, 3L))
  expect_identical(names(sims), c("sim_1", "sim_2", "sim_3"))
  expect_identical(attr(sims, "seed")[1], 5)
  expect_true(all(sims > -pi & sims <= pi))
  # A seed fixes the draws and leaves the generator's state as it was.
  set.seed(1)
  before <- .Random.seed
  expect_identical(simulate(fit, 3, seed = 5), sims)
  expect_identical(.Random.seed, before)
  expect_false(identical(simulate(fit, 3, seed = 6), sims))
  # Without a seed the draws continue the session's stream, and the seed
  # attribute replays them.
  s1 <- simulate(fit, 2)
  expect_false(identical(.Random.seed, before))
  assign(".Random.seed", attr(s1, "seed"), envir = globalenv())
  expect_identical(simulate(fit, 2), s1, ignore_attr = TRUE)
  # The draws follow the fitted distribution.
  many <- unlist(simulate(fit, 200, seed = 7))
  refit <- coef(vm_fit(many))
  se <- sqrt(diag(vcov(fit))) / sqrt(200)
  expect_lt(max(abs(refit - coef(fit)) / se), 4)
  expect_snapshot(error = TRUE, simulate(fit, nsim = 0))
})

test_that("intervals and simulations are in the fit's units and conventions", {
  compass <- function(x) {
    structure(x, circularp = list(type = "angles", units = "degrees",
                                  template = "geographics", modulo = "2pi",
                                  zero = pi / 2, rotation = "clock"),
              class = c("circular", "numeric"))
  }
  set.seed(27)
  r <- rvm(25, 1, 3)
  ref <- vm_fit(r)
  deg <- vm_fit(r * 180 / pi, units = "degrees")
  bearing <- vm_fit(compass((90 - r * 180 / pi) %% 360))
  for (m in c("profile", "wald")) {
    ci <- confint(ref, method = m)
    expect_equal(confint(deg, method = m),
                 rbind(mu = ci["mu", ] * 180 / pi, kappa = ci["kappa", ]),
                 tolerance = 1e-10, ignore_attr = c("class", "method"))
    # A clockwise axis reverses the interval about the bearing of mu.
    expect_equal(confint(bearing, method = m)["mu", ],
                 coef(bearing)[["mu"]] +
                   c(-1, 1) * diff(ci["mu", ]) / 2 * 180 / pi,
                 tolerance = 1e-10, ignore_attr = TRUE)
  }
  set.seed(28)
  boot_ref <- confint(ref, method = "bootstrap", B = 99)
  set.seed(28)
  boot_deg <- confint(deg, method = "bootstrap", B = 99)
  expect_equal(boot_deg["mu", ], boot_ref["mu", ] * 180 / pi, tolerance = 1e-8)
  expect_equal(boot_deg["kappa", ], boot_ref["kappa", ], tolerance = 1e-8)
  sims <- simulate(bearing, nsim = 40, seed = 3)
  expect_true(all(sims >= 0 & sims < 360))
  refit <- vm_fit(compass(unlist(sims)))
  expect_lt(abs(coef(refit)[["mu"]] - coef(bearing)[["mu"]]), 5)
})

# Fits to two angles (0, d) of weight w each, with their exact profile
# limits (data-raw/profile_ref.py): concentrations from 16 to 1e308.
profile_ref <- read.csv(test_path("profile-ref.csv"), comment.char = "#")

two_angle_fit <- function(d, w) {
  vm_fit(c(0, d), weights = if (w != 1) c(w, w))
}

test_that("profile limits keep their precision at any concentration", {
  for (i in seq_len(nrow(profile_ref))) {
    r <- profile_ref[i, ]
    fit <- two_angle_fit(r$d, r$w)
    ci <- confint(fit)
    label <- sprintf("d = %g, w = %g", r$d, r$w)
    expect_equal(ci["kappa", ], c(r$kappa_lower, r$kappa_upper),
                 tolerance = 1e-9, ignore_attr = TRUE, label = label)
    expect_equal(diff(ci["mu", ]) / 2, r$mu_half, tolerance = 1e-9,
                 ignore_attr = TRUE, label = label)
    expect_equal(mean(ci["mu", ]), r$d / 2, tolerance = 1e-12,
                 ignore_attr = TRUE, label = label)
  }
})

test_that("the likelihood ratio at the kappa limits is the chi-squared quantile, up to kappa = 1e300", {
  # log I0(k) = k - log(2 pi k) / 2 + log(1 + 1/(8k) + 9/(128k^2)) to
  # within 1e-21 for k > 1e5 (Hankel's expansion); 1 - Rbar = 2 sin^2(d / 4)
  # exactly for the angles (0, d).
  log_i0 <- function(k) -log(2 * pi * k) / 2 + log1p(1 / (8 * k) + 9 / (128 * k^2))
  lr <- function(k, khat, om, n) {
    2 * n * ((k - khat) * om - log(k / khat) / 2 + log_i0(k) + log(2 * pi * k) / 2 -
               log_i0(khat) - log(2 * pi * khat) / 2)
  }
  for (level in c(0.5, 0.95, 0.999)) {
    for (d in c(1e-4, 2.4e-6, 3e-7, 1e-8, 1e-11, 1e-20, 1e-60, 1e-100, 1e-150)) {
      fit <- vm_fit(c(0, d))
      om <- 2 * sin(d / 4)^2
      khat <- coef(fit)[["kappa"]]
      ci <- confint(fit, "kappa", level = level)
      for (k in ci) {
        expect_equal(lr(k, khat, om, 2), qchisq(level, 1), tolerance = 1e-9,
                     label = sprintf("LR at %g, khat = %g", k, khat))
      }
    }
  }
})

test_that("profile limits at large kappa scale as the large-kappa profile says", {
  # For (0, d) with d -> 0, kappa hat = 4 / d^2 and the profile per angle is
  # (e^t - 1 - t) / 2 at kappa = kappa hat e^t: the 95% limits are
  # 4 e^t / d^2 at the roots of e^t - 1 - t = q / 2. For mu, b = 1 - Rbar
  # cos(mu - muhat) enters the profile as log(b) / 2, so the half-width is
  # d sqrt((e^(q / 2) - 1) / 4).
  q <- qchisq(0.95, 1)
  g <- function(t) expm1(t) - t - q / 2
  lo <- 4 * exp(uniroot(g, c(-10, 0), tol = 1e-14)$root)
  hi <- 4 * exp(uniroot(g, c(0, 10), tol = 1e-14)$root)
  expect_equal(lo, 0.2282358, tolerance = 1e-6)
  for (d in 10^-c(4, 6, 7, 8, 10, 12, 14, 50, 150)) {
    ci <- confint(vm_fit(c(0, d)))
    expect_equal(ci["kappa", ] * d^2, c(lo, hi), tolerance = 1e-7,
                 ignore_attr = TRUE, label = sprintf("kappa limits at d = %g", d))
    expect_equal(diff(ci["mu", ]) / (2 * d), sqrt(expm1(q / 2) / 4),
                 tolerance = 1e-7, ignore_attr = TRUE,
                 label = sprintf("mu limits at d = %g", d))
  }
})
