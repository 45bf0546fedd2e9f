# The k-sample tests and the tests of uniformity against closed forms on
# small samples, R code written here, the circular package's values where
# its method is the same, and exact enumeration or Monte Carlo where it
# reads a table.

# Three small von Mises samples and their pooled form, used throughout.
make_groups <- function(seed = 1, kappa = 4, mus = c(0, 0.6, 0.3),
                        ns = c(20, 25, 15)) {
  set.seed(seed)
  ys <- Map(function(n, mu) rvm(n, mu, kappa), ns, mus)
  list(ys = ys, x = unlist(ys), g = rep(seq_along(ns), ns))
}

# The concentration whose A1 is rho, by root finding on besselI here.
a1_inverse <- function(rho) {
  uniroot(function(k) besselI(k, 1, TRUE) / besselI(k, 0, TRUE) - rho,
          c(1e-8, 1e4), tol = 1e-14)$root
}

test_that("Watson-Williams F against the textbook formula, in every input form", {
  d <- make_groups()
  x <- d$x; g <- d$g
  Ri <- tapply(x, g, function(v) sqrt(sum(cos(v))^2 + sum(sin(v))^2))
  R <- sqrt(sum(cos(x))^2 + sum(sin(x))^2)
  N <- length(x); k <- 3
  kap <- a1_inverse(sum(Ri) / N)
  Fref <- (1 + 3 / (8 * kap)) * (N - k) * (sum(Ri) - R) / ((k - 1) * (N - sum(Ri)))
  forms <- list(
    suppressWarnings(watson_williams_test(x, g)),
    suppressWarnings(watson_williams_test(d$ys)),
    suppressWarnings(watson_williams_test(y ~ grp, data = data.frame(y = x, grp = g))),
    suppressWarnings(watson_williams_test(vm_stats(x, group = g))),
    suppressWarnings(watson_williams_test(x * 180 / pi, g, units = "degrees")))
  for (r in forms) {
    expect_equal(unname(r$statistic), Fref, tolerance = 1e-9)
    expect_equal(unname(r$parameter), c(2, N - 3))
    expect_equal(r$p.value, pf(Fref, 2, N - 3, lower.tail = FALSE), tolerance = 1e-9)
    expect_s3_class(r, "htest")
  }
  # Concentrations 4.3 to 12.7 estimated from 15 to 25 angles drawn at
  # kappa 4 are no evidence of unequal kappa; 1 against 10 from 40 each are.
  expect_no_warning(watson_williams_test(x, g))
  set.seed(8)
  expect_warning(watson_williams_test(list(rvm(40, 0, 1.5), rvm(40, 0.2, 10))),
                 "concentrations differ")
  # A diffuse sample: the F approximation is flagged.
  set.seed(3)
  expect_warning(watson_williams_test(rvm(40, 0, 0.3), rep(1:2, 20)),
                 "pooled concentration is small")
  # Equal mean directions within the samples' spread: a large p-value;
  # means 0.6 apart at kappa 4: tiny.
  expect_lt(forms[[1]]$p.value, 1e-4)
})

test_that("kappa_test agrees with circular's equal.kappa.test in each regime, and its LR test with R code", {
  skip_if_not_installed("circular")
  cases <- list(low = c(0.3, 0.6), mid = c(1.2, 2.5), high = c(4, 12))
  for (nm in names(cases)) {
    set.seed(11)
    kk <- cases[[nm]]
    x <- c(rvm(40, 0, kk[1]), rvm(50, 1, kk[2]))
    g <- rep(1:2, c(40, 50))
    r <- kappa_test(x, g)
    ref <- circular::equal.kappa.test(circular::circular(x), g)
    expect_equal(unname(r$statistic), unname(ref$statistic), tolerance = 1e-8,
                 label = nm)
    expect_equal(r$p.value, ref$p.value, tolerance = 1e-8, label = nm)
    # The likelihood-ratio statistic, maximising the profile
    # log-likelihood kappa R - n log I0(kappa) numerically.
    ll <- function(k, n, R) k * R - n * log(besselI(k, 0))
    Ri <- tapply(x, g, function(v) sqrt(sum(cos(v))^2 + sum(sin(v))^2))
    ni <- c(40, 50)
    best <- function(n, R) optimize(function(k) ll(k, n, R), c(1e-6, 200),
                                    maximum = TRUE, tol = 1e-12)$objective
    lr <- 2 * (best(ni[1], Ri[1]) + best(ni[2], Ri[2]) - best(90, sum(Ri)))
    expect_equal(unname(r$lr.statistic), unname(lr), tolerance = 1e-6, label = nm)
    expect_equal(r$lr.p.value, unname(pchisq(lr, 1, lower.tail = FALSE)), tolerance = 1e-6)
  }
  # Concentrations beyond 1e5, where R's scaled besselI gives 0: the LR test
  # with the large-kappa expansion of log I0 (its next term is below 1e-20
  # relative here), maximised over log kappa.
  set.seed(12)
  x <- c(rnorm(40, 0, 1e-3), rnorm(50, 1, 5e-4))
  g <- rep(1:2, c(40, 50))
  r <- kappa_test(x, g)
  ll <- function(k, n, R) {
    k * R - n * (k - 0.5 * log(2 * pi * k) + log1p(1 / (8 * k) + 9 / (128 * k^2)))
  }
  Ri <- tapply(x, g, function(v) sqrt(sum(cos(v))^2 + sum(sin(v))^2))
  best <- function(n, R) {
    k0 <- n / (2 * (n - R))
    optimize(function(t) ll(exp(t), n, R), log(k0) + c(-1, 1), maximum = TRUE,
             tol = 1e-12)$objective
  }
  lr <- 2 * (best(40, Ri[1]) + best(50, Ri[2]) - best(90, sum(Ri)))
  expect_equal(unname(r$lr.statistic), unname(lr), tolerance = 1e-6)
  # The grouped statistics give the same test.
  d <- make_groups()
  expect_equal(kappa_test(vm_stats(d$x, group = d$g))$statistic,
               kappa_test(d$x, d$g)$statistic, tolerance = 1e-12)
})

test_that("Watson's U2 and the uniform scores match circular on its examples", {
  skip_if_not_installed("circular")
  d <- make_groups()
  a <- d$ys[[1]]; b <- d$ys[[2]]
  ref <- circular::watson.two.test(circular::circular(a), circular::circular(b))
  r <- watson_two_test(a, b)
  expect_equal(unname(r$statistic), unname(ref$statistic), tolerance = 1e-10)
  # In degrees, the same statistic.
  expect_equal(watson_two_test(a * 180 / pi, b * 180 / pi, units = "degrees")$statistic,
               r$statistic, tolerance = 1e-12)
  w <- uniform_scores_test(d$x, d$g)
  ref <- circular::watson.wheeler.test(circular::circular(d$x), d$g)
  expect_equal(unname(w$statistic), unname(ref$statistic), tolerance = 1e-10)
  expect_equal(w$p.value, ref$p.value, tolerance = 1e-10)
})

test_that("U2 with ties and the midrank scores follow their definitions", {
  # U2 from the two empirical distribution functions evaluated at the
  # distinct pooled values, weighted by the tie counts.
  u2_ref <- function(a, b) {
    z <- sort(unique(c(a, b)))
    n1 <- length(a); n2 <- length(b); N <- n1 + n2
    d <- ecdf(a)(z) - ecdf(b)(z)
    t <- as.vector(table(factor(c(a, b), levels = z)))
    n1 * n2 / N^2 * (sum(t * d^2) - sum(t * d)^2 / N)
  }
  a <- c(0.1, 0.5, 0.5, 1, 2, 3, 3); b <- c(0.5, 1, 1, 2.5, 4, 5)
  expect_equal(unname(watson_two_test(a, b)$statistic), u2_ref(a, b), tolerance = 1e-13)
  # Samples that straddle 0 are sorted around the circle (the angles
  # reduced to [0, 2 pi)), so -0.1 and 2 pi - 0.1 are one angle.
  expect_equal(watson_two_test(a - 0.3, b - 0.3)$statistic,
               watson_two_test((a - 0.3) %% (2 * pi), (b - 0.3) %% (2 * pi))$statistic,
               tolerance = 1e-12)
  # Uniform scores with midranks.
  x <- c(1, 2, 2, 3, 4, 4, 4, 5, 6); g <- c(1, 1, 2, 2, 1, 2, 3, 3, 3)
  sc <- 2 * pi * rank(x, ties.method = "average") / length(x)
  cs <- cos(sc) - mean(cos(sc)); sn <- sin(sc) - mean(sin(sc))
  W <- 2 * sum((tapply(cs, g, sum)^2 + tapply(sn, g, sum)^2) / table(g))
  expect_equal(unname(uniform_scores_test(x, g)$statistic), W, tolerance = 1e-12)
  expect_equal(unname(uniform_scores_test(x, g)$parameter), 4)
  # All angles equal: no evidence of a difference.
  same <- uniform_scores_test(rep(2, 9), g)
  expect_equal(unname(same$statistic), 0, tolerance = 1e-12)
  expect_equal(same$p.value, 1)
  # Angles rounded to 10 degrees, many ties within and between the samples:
  # the statistic is the same whichever sample comes first (a tie is one
  # step, not broken by the order of the input).
  set.seed(5)
  ta <- round(rvm(30, 0, 2) * 18 / pi) * 10
  tb <- round(rvm(30, 0.5, 2) * 18 / pi) * 10
  u_ab <- watson_two_test(ta, tb, units = "degrees")$statistic
  expect_equal(watson_two_test(tb, ta, units = "degrees")$statistic, u_ab, tolerance = 1e-13)
  expect_equal(unname(u_ab), u2_ref(ta %% 360, tb %% 360), tolerance = 1e-13)
})

test_that("permutation p-values: exact enumeration, seeds, every thread count", {
  # All choose(9, 4) = 126 splits of 9 tied and untied angles: the exact
  # permutation p-value of U2 and of W.
  a <- c(0.2, 0.9, 0.9, 1.4); b <- c(2, 2.6, 0.9, 4, 5.5)
  all_u2 <- combn(9, 4, function(i) {
    pooled <- c(a, b)
    unname(watson_two_test(pooled[i], pooled[-i])$statistic)
  })
  obs <- unname(watson_two_test(a, b)$statistic)
  exact <- mean(all_u2 >= obs - 1e-12)
  set.seed(42)
  B <- 4000
  r <- watson_two_test(a, b, B = B)
  # (1 + count) / (B + 1) within 4 binomial standard errors of the exact value.
  expect_lt(abs(r$p.value - exact), 4 * sqrt(exact * (1 - exact) / B) + 1 / B)
  expect_equal(unname(r$statistic), obs)
  # Same seed, same p-value, whatever the thread count; another seed moves it.
  d <- make_groups(ns = c(300, 320, 310))
  set.seed(7); p1 <- uniform_scores_test(d$x, d$g, B = 300, threads = 1)$p.value
  set.seed(7); p2 <- uniform_scores_test(d$x, d$g, B = 300, threads = 2)$p.value
  expect_identical(p1, p2)
  set.seed(7); q1 <- watson_two_test(d$ys[[1]], d$ys[[3]], B = 250, threads = 1)
  set.seed(7); q2 <- watson_two_test(d$ys[[1]], d$ys[[3]], B = 250, threads = 2)
  expect_identical(q1$p.value, q2$p.value)
  # The native replicates themselves, chunked or not, are the same.
  po <- vanomir:::pooled_order(d$ys[1:2])
  sz <- as.double(lengths(d$ys[1:2]))
  seed <- c(123, 456)
  whole <- vanomir:::native_perm_test(po$label, sz, 0L, po$ties, NULL, NULL, 50L, 0, seed, 2L)
  first <- vanomir:::native_perm_test(po$label, sz, 0L, po$ties, NULL, NULL, 20L, 0, seed, 1L)
  rest <- vanomir:::native_perm_test(po$label, sz, 0L, po$ties, NULL, NULL, 30L, 20, seed, 2L)
  expect_identical(whole, c(first, rest[-1]))
  # A replicate is a permutation: the labels are reshuffled, so the values
  # vary, and none exceeds the largest U2 possible for these sizes.
  expect_gt(length(unique(whole[-1])), 40)
})

test_that("the asymptotic U2 distribution: its two series agree, and its percentage points", {
  tail <- vanomir:::watson_u2_upper
  # The series switch at 0.05; each is accurate on both sides.
  series <- function(u) 2 * sum((-1)^(0:99) * exp(-2 * (1:100)^2 * pi^2 * u))
  theta <- function(u) 1 - 2 / sqrt(2 * pi * u) * sum(exp(-((0:60) + 0.5)^2 / (2 * u)))
  for (u in c(0.04, 0.05, 0.06, 0.1)) {
    expect_equal(series(u), theta(u), tolerance = 1e-13)
    expect_equal(tail(u), series(u), tolerance = 1e-13)
  }
  # Watson's (1961) upper percentage points of the limit distribution.
  expect_equal(tail(c(0.152, 0.187, 0.268)), c(0.10, 0.05, 0.01), tolerance = 0.02)
  expect_equal(tail(c(0, 1e-4)), c(1, 1))
  expect_lt(tail(3), 1e-25)
})

test_that("k-sample input rules: NA groups dropped and counted, clear errors", {
  d <- make_groups()
  x <- d$x; g <- d$g
  x2 <- c(x, 1, 2, NA); g2 <- c(g, NA, NA, 1)
  r <- suppressWarnings(watson_williams_test(x2, g2))
  expect_equal(r$n.na.group, 2)
  expect_equal(unname(r$sizes), c(20, 25, 15))
  expect_equal(r$statistic, suppressWarnings(watson_williams_test(x, g))$statistic)
  rs <- suppressWarnings(watson_williams_test(vm_stats(x2, group = g2)))
  expect_equal(rs$n.na.group, 2)
  expect_equal(rs$statistic, r$statistic, tolerance = 1e-12)
  expect_error(watson_williams_test(vm_stats(x)), "at least 2 groups")
  expect_error(kappa_test(vm_stats(x, group = g, weights = rep(2, 60))),
               "weighted statistics")
  # Degenerate samples: all angles equal (undefined, NA with a warning);
  # equal within groups, different between them (p = 0); identical samples
  # for U2 (0, p = 1).
  expect_warning(r0 <- watson_williams_test(list(c(1, 1, 1), c(1, 1, 1))), "undefined")
  expect_true(is.na(r0$p.value))
  expect_identical(watson_williams_test(list(c(1, 1, 1), c(2, 2, 2)))$p.value, 0)
  expect_equal(unname(watson_two_test(c(1, 1), c(1, 1, 1))$statistic), 0)
  expect_identical(watson_two_test(c(1, 1), c(1, 1, 1))$p.value, 1)
  expect_error(watson_williams_test(x, rep(1, length(x))), "at least 2 groups")
  expect_error(uniform_scores_test(x, g[-1]), "'group' must be a vector of length 60")
  expect_error(kappa_test(x), "'group' is needed")
  expect_error(watson_two_test(x, g = g), "compares 2 groups, not 3")
  expect_error(watson_two_test(d$ys[[1]], d$ys[[2]], B = 0), "'B'")
  expect_error(watson_two_test(d$ys[[1]], d$ys[[2]], B = 2e7), "'B' must be at most")
  expect_error(watson_williams_test(list(1, c(1, 2))), "at least 2 non-missing")
  expect_error(kappa_test(list(rvm(3, 0, 1), rvm(30, 0, 1))), "at least")
  expect_error(watson_williams_test(list(c(1, 2), c(1, Inf))), "infinite")
  # A circular object in degrees reads as such.
  cx <- structure(x * 180 / pi, circularp = list(type = "angles", units = "degrees",
    template = "none", modulo = "asis", zero = 0, rotation = "counter"),
    class = c("circular", "numeric"))
  expect_equal(uniform_scores_test(cx, g)$statistic, uniform_scores_test(x, g)$statistic)
})

test_that("Rao's spacing test: closed forms for 2 and 3 angles, Monte Carlo beyond", {
  # n = 2: u = |D1 - 1/2| with D1 uniform, P(u >= v) = 1 - 2 v. n = 3: the
  # density 12 t on (0, 1/3) and 4 - 6 t on (1/3, 2/3), so the tail is
  # 1 - 6 v^2, then (2 - 3 v)^2 / 3.
  up <- vanomir:::rao_upper
  for (v in c(0.05, 0.2, 0.45)) expect_equal(up(v, 2), 1 - 2 * v, tolerance = 1e-14)
  for (v in c(0.1, 0.3)) expect_equal(up(v, 3), 1 - 6 * v^2, tolerance = 1e-13)
  for (v in c(0.4, 0.6)) expect_equal(up(v, 3), (2 - 3 * v)^2 / 3, tolerance = 1e-13)
  # The statistic in degrees, as circular prints it.
  x <- c(10, 40, 52, 95, 170, 200, 260, 300)
  arcs <- diff(c(x, 370))
  r <- rao_spacing_test(x, units = "degrees")
  expect_equal(unname(r$statistic), sum(abs(arcs - 45)) / 2)
  skip_if_not_installed("circular")
  expect_equal(unname(r$statistic),
               unname(circular::rao.spacing.test(circular::circular(x, units = "degrees"))$statistic))
  # Against simulated spacings (exponentials over their sum) for sizes where
  # circular reads a table.
  set.seed(3)
  for (n in c(7, 25)) {
    e <- matrix(rexp(n * 20000), n)
    sim <- colSums(pmax(1 / n - sweep(e, 2, colSums(e), "/"), 0))
    for (q in quantile(sim, c(0.5, 0.95))) {
      p <- mean(sim >= q)
      expect_lt(abs(up(q, n) - p), 4 * sqrt(p * (1 - p) / 20000))
    }
  }
  # The whole density integrates to 1.
  expect_equal(up(1e-300, 25), 1, tolerance = 1e-12)
  expect_match(rao_spacing_test(runif(30, 0, 2 * pi))$method, "exact")
  y <- runif(101, 0, 2 * pi)
  expect_match(rao_spacing_test(y, B = 99)$method, "Monte Carlo")
  set.seed(4); p1 <- rao_spacing_test(y, B = 99)$p.value
  set.seed(4); expect_identical(rao_spacing_test(y, B = 99)$p.value, p1)
  # Where the alternating sum loses every digit in doubles, and far in the
  # tail: the density against that sum in 1500-bit arithmetic
  # (data-raw/rao_density_ref.py).
  expect_equal(vanomir:::rao_density(c(0.95, 1 - 1.5 / 60), 60),
               c(7.5157182054730594e-83, 9.0467167159331806e-118), tolerance = 1e-12)
  expect_equal(vanomir:::rao_density(c(0.7, 0.37), 100),
               c(1.4022069499047197e-35, 16.119829972090251), tolerance = 1e-12)
  expect_error(rao_spacing_test(1), "at least 2")
})

test_that("Hodges-Ajne: closed forms, simulation, and no overflow at large n", {
  set.seed(2)
  # All of n = 3 angles lie in some half-circle with probability 3/4.
  expect_equal(exp(vanomir:::hodges_ajne_log_p(0, 3)), 3 / 4)
  # The count itself: the fewest angles in an open half-circle.
  # Spread 1.5 apart: every open half-circle holds 1 or 2 of them; all but
  # one of c(0, 0.1, 0.2, 3.5, 4) lie in one half-circle (3.5 round to 0.2).
  expect_equal(unname(hodges_ajne_test(c(0, 1.5, 3, 4.5))$statistic), 1)
  expect_equal(unname(hodges_ajne_test(c(0, 0.1, 0.2, 3.5, 4))$statistic), 0)
  expect_equal(unname(hodges_ajne_test(c(0, 0.1, 0.2, 2, 4))$statistic), 1)
  expect_equal(unname(hodges_ajne_test(c(350, 5, 10, 20), units = "degrees")$statistic), 0)
  # Simulated null distribution of m for n = 12, every m.
  n <- 12
  sim <- replicate(4000, unname(hodges_ajne_test(runif(n, 0, 2 * pi))$statistic))
  for (m in 0:5) {
    p <- mean(sim <= m)
    got <- exp(vanomir:::hodges_ajne_log_p(m, n))
    expect_lt(abs(got - p), 4 * sqrt(got * (1 - got) / 4000) + 1e-9, label = paste("m =", m))
  }
  expect_equal(exp(vanomir:::hodges_ajne_log_p(6, 12)), 1)
  # Large n: the first term (n - 2m) choose(n, m) 2^(1 - n) in logs, the
  # sum below 1e-300.
  lp <- vanomir:::hodges_ajne_log_p(100, 1e5)
  expect_equal(lp, log(1e5 - 200) + lchoose(1e5, 100) + (1 - 1e5) * log(2),
               tolerance = 1e-12)
  expect_true(is.finite(lp) && lp < -6e4)
})

test_that("Moore's test: the statistic, two angles exactly, Kluyver's integral against simulation", {
  th <- c(0.1, 1, 2.5, 4, 5, 0.3, 0.5, 1.2, 2, 6)
  r <- c(3, 1, 2, 2, 5, 0.5, 4, 7, 6, 8)
  w <- rank(r)
  ref <- Mod(sum(w * exp(1i * th))) / 10^1.5
  res <- moore_test(th, r)
  expect_equal(unname(res$statistic), ref, tolerance = 1e-13)
  expect_match(res$method, "Kluyver")
  # Two vectors of weights a1, a2: |R|^2 = a1^2 + a2^2 + 2 a1 a2 cos(phi)
  # with phi uniform.
  m2 <- moore_test(c(0, 2), c(1, 2))
  a <- c(1, 2) / 2^1.5
  expect_equal(m2$p.value, acos((unname(m2$statistic)^2 - sum(a^2)) / (2 * prod(a))) / pi)
  # Simulated null of R* for n = 10 and 40.
  set.seed(9)
  for (n in c(10, 40)) {
    aw <- seq_len(n) / n^1.5
    th <- matrix(runif(n * 20000, 0, 2 * pi), n)
    sim <- sqrt(colSums(aw * cos(th))^2 + colSums(aw * sin(th))^2)
    for (q in quantile(sim, c(0.5, 0.95, 0.99))) {
      p <- mean(sim >= q)
      expect_lt(abs(vanomir:::kluyver_upper(q, aw) - p), 4 * sqrt(p * (1 - p) / 20000))
    }
  }
  expect_error(moore_test(th[1:3], r), "'r' must have the length")
  expect_error(moore_test(1, 1), "at least 2")
})
