# Coverage of the Wald and profile intervals of vm_reg on simulation, within
# a binomial band (a light version; bench/vm_reg.R runs more replicates).

test_that("95% intervals of the slope and the concentration model cover", {
  set.seed(2024)
  R <- 150
  n <- 80
  truth <- c(x = 0.7, `kappa:z` = 0.5)
  hit <- matrix(FALSE, R, 2, dimnames = list(NULL, names(truth)))
  for (r in seq_len(R)) {
    x <- rnorm(n)
    z <- rnorm(n)
    y <- (0.5 + 2 * atan(0.7 * x) + rvm(n, 0, exp(1 + 0.5 * z)) + pi) %% (2 * pi) - pi
    fit <- vm_reg(y ~ x, data.frame(y = y, x = x, z = z), kappa = ~ z,
                  control = list(starts = 2))
    ci <- confint(fit, names(truth), method = "wald")
    hit[r, ] <- ci[, 1] <= truth & truth <= ci[, 2]
  }
  # 99.9% band of a binomial(150, 0.95) proportion.
  band <- qbinom(c(0.0005, 0.9995), R, 0.95) / R
  cover <- colMeans(hit)
  expect_true(all(cover >= band[1] & cover <= band[2]), info = paste(cover, collapse = " "))
})
