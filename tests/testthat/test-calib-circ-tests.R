# Tests of the tests: under their null hypotheses the p-values reject at
# 5% at a rate within binomial bands (at most 5% for the discrete
# statistics), and each test has power against the alternative it is for.

# The rejection rate at 5% of `reps` p-values from `draw()`.
rate_at_5 <- function(reps, draw) mean(vapply(seq_len(reps), function(i) draw(), 0) < 0.05)

# 4 binomial standard errors about 5% for `reps` replicates.
band <- function(reps) 4 * sqrt(0.05 * 0.95 / reps)

test_that("k-sample tests hold their level under the null", {
  reps <- 300
  set.seed(101)
  cases <- list(
    `Watson-Williams` = function() {
      x <- rvm(45, 1, 3)
      suppressWarnings(watson_williams_test(x, rep(1:3, 15)))$p.value
    },
    `equal kappa, mean resultant length above 0.7` = function() {
      x <- c(rvm(30, 0, 4), rvm(30, 2, 4))
      kappa_test(x, rep(1:2, each = 30))$p.value
    },
    `equal kappa, between 0.45 and 0.7` = function() {
      x <- c(rvm(40, 0, 1.5), rvm(40, 2, 1.5))
      kappa_test(x, rep(1:2, each = 40))$p.value
    },
    `Watson U2, asymptotic` = function() {
      watson_two_test(rvm(30, 0, 1), rvm(40, 0, 1))$p.value
    },
    `uniform scores` = function() {
      uniform_scores_test(rvm(60, 0, 1), rep(1:3, 20))$p.value
    })
  for (nm in names(cases)) {
    r <- rate_at_5(reps, cases[[nm]])
    expect_lt(abs(r - 0.05), band(reps), label = nm)
  }
  # The permutation p-value, with ties (angles rounded to 20 degrees).
  r <- rate_at_5(200, function() {
    x <- round(rvm(40, 0, 1) * 9 / pi) * pi / 9
    watson_two_test(x[1:20], x[21:40], B = 99)$p.value
  })
  expect_lt(r, 0.05 + band(200))
  expect_gt(r, 0.05 - band(200))
})

test_that("tests of uniformity hold their level", {
  reps <- 400
  set.seed(202)
  r <- rate_at_5(reps, function() rao_spacing_test(runif(12, 0, 2 * pi))$p.value)
  expect_lt(abs(r - 0.05), band(reps), label = "Rao")
  # Moore's p-value by Kluyver's integral costs milliseconds: fewer replicates.
  r <- rate_at_5(200, function() moore_test(runif(40, 0, 2 * pi), rexp(40))$p.value)
  expect_lt(abs(r - 0.05), band(200), label = "Moore")
  # The Hodges-Ajne count is discrete: P(p < 0.05) is the largest attained
  # p-value below 0.05, computed exactly here for n = 20.
  attained <- exp(vapply(0:10, function(m) vanomir:::hodges_ajne_log_p(m, 20), 0))
  level <- max(attained[attained < 0.05])
  r <- rate_at_5(reps, function() hodges_ajne_test(runif(20, 0, 2 * pi))$p.value)
  expect_lt(abs(r - level), 4 * sqrt(level * (1 - level) / reps), label = "Hodges-Ajne")
})

test_that("each test has power against its alternative", {
  reps <- 60
  set.seed(303)
  cases <- list(
    `Watson-Williams, means 0.8 apart` = function() {
      suppressWarnings(watson_williams_test(list(rvm(20, 0, 3), rvm(20, 0.8, 3))))$p.value
    },
    `kappa, 1 against 6` = function() kappa_test(list(rvm(40, 0, 1), rvm(40, 0, 6)))$p.value,
    `U2, a shift of 1` = function() watson_two_test(rvm(40, 0, 2), rvm(40, 1, 2))$p.value,
    `uniform scores, a shift of 1` = function() {
      uniform_scores_test(list(rvm(40, 0, 2), rvm(40, 1, 2)))$p.value
    },
    `Rao, two clusters` = function() {
      rao_spacing_test(c(rvm(10, 0, 8), rvm(10, pi, 8)))$p.value
    },
    `Hodges-Ajne, unimodal` = function() hodges_ajne_test(rvm(30, 0, 1.5))$p.value,
    `Moore, long vectors towards 0` = function() {
      r <- rexp(30)
      moore_test(ifelse(r > 1, rvm(30, 0, 3), runif(30, -pi, pi)), r)$p.value
    })
  for (nm in names(cases)) {
    expect_gt(rate_at_5(reps, cases[[nm]]), 0.7, label = nm)
  }
  # Watson's U2 sees a change of shape that the mean direction misses: equal
  # means, concentrations 0.5 and 5.
  expect_gt(rate_at_5(reps, function() {
    watson_two_test(rvm(60, 0, 0.5), rvm(60, 0, 5))$p.value
  }), 0.7)
})
