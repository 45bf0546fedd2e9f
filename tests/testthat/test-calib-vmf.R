# Goodness of fit of rvmf's draws. The component t = kappa (1 - mu'x) has
# density proportional to exp(-t) (t (2 - t / kappa))^((d - 3) / 2) on
# [0, 2 kappa]; its distribution function is integrated here on a fine grid
# (trapezoids in the log-density's scale), independently of the package. The
# tangent direction u, normalised, is uniform on the sphere S^(d-2) about mu:
# (v'u + 1) / 2 ~ Beta((d - 2) / 2, (d - 2) / 2) for a fixed unit v orthogonal
# to mu.

t_cdf <- function(d, kappa) {
  a <- (d - 3) / 2
  top <- min(2 * kappa, stats::qgamma(1 - 1e-15, a + 1) + 40)
  g <- seq(0, top, length.out = 200001)
  lg <- if (a > 0) -g + a * log(g * (2 - g / kappa)) else -g
  f <- exp(lg - max(lg))
  cum <- c(0, cumsum((f[-1] + f[-length(f)]) / 2))
  cum <- cum / cum[length(cum)]
  stats::approxfun(g, cum, yleft = 0, yright = 1)
}

test_that("the component along mu has its exact distribution", {
  set.seed(31)
  n <- 20000
  for (d in c(3, 10, 100)) {
    mu <- rnorm(d)
    mu <- mu / sqrt(sum(mu^2))
    v <- rnorm(d)
    v <- v - sum(v * mu) * mu
    v <- v / sqrt(sum(v^2))
    for (kappa in c(0.1, 10, 1e4)) {
      x <- rvmf(n, mu, kappa, threads = 2L)
      t <- kappa * rowSums(sweep(x, 2, mu)^2) / 2
      info <- sprintf("d %g, kappa %g", d, kappa)
      p <- suppressWarnings(ks.test(t, t_cdf(d, kappa))$p.value)
      expect_gt(p, 1e-4, label = info)
      # The same test rejects the draws against a concentration 5% off,
      # wherever n draws can tell the two apart (kappa well above 1: at
      # kappa = 0.1 the two distributions of mu'x differ by 0.005 kappa / d
      # in the mean, which would take millions of draws to see).
      if (kappa >= 10) {
        p5 <- suppressWarnings(ks.test(t * 1.05, t_cdf(d, kappa))$p.value)
        expect_lt(p5, 1e-4, label = info)
      }
      # The tangent direction.
      u <- x - outer(drop(x %*% mu), mu)
      u <- u / sqrt(rowSums(u^2))
      pu <- ks.test((drop(u %*% v) + 1) / 2, "pbeta", (d - 2) / 2, (d - 2) / 2)$p.value
      expect_gt(pu, 1e-4, label = info)
    }
  }
})
