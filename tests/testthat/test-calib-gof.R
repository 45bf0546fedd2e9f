# Calibration of the uniformity tests' computed p-values: under the null
# their rejection rates match the nominal levels, from small samples on
# (Stephens' modified statistics are made for that).

test_that("uniformity p-values without replicates are uniform under the null", {
  set.seed(41)
  reps <- 2000
  band <- function(p) qbinom(c(0.0005, 0.9995), reps, p) / reps
  for (n in c(8, 60)) {
    for (stat in c("watson", "kuiper")) {
      p <- vapply(seq_len(reps), function(i) {
        vm_gof(runif(n, -pi, pi), stat, null = "uniform")$p.value
      }, 0)
      for (level in c(0.01, 0.05, 0.25)) {
        rate <- mean(p <= level)
        expect_gte(rate, band(level)[1], label = paste(stat, n, level))
        expect_lte(rate, band(level)[2], label = paste(stat, n, level))
      }
    }
  }
})
