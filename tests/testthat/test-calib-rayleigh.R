# Calibration of the Rayleigh test: rejection rates of uniform samples under
# the null (many draws; kept out of the valgrind run).

test_that("the Rayleigh p-value is the tail of n Rbar^2 under uniformity", {
  # Under uniformity 2 n Rbar^2 is chi-squared on 2 df for large n, so the
  # p-values of uniform samples are uniform; the corrected small-n form keeps
  # the rejection rate at its level.
  set.seed(12)
  for (n in c(8, 100)) {
    p <- replicate(2000, rayleigh_test(runif(n, -pi, pi))$p.value)
    band <- qbinom(c(0.0005, 0.9995), 2000, 0.05) / 2000
    expect_gte(mean(p <= 0.05), band[1])
    expect_lte(mean(p <= 0.05), band[2])
  }
})
