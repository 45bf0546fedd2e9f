# Coverage of confint()'s three kinds of 95% interval for the von Mises fit
# at n = 10, by simulation. Run from the checkout with the package installed:
#   R_LIBS=lib Rscript bench/coverage.R [reps] [B]
# Writes its section of bench/RESULTS.md.
library(vanomir)
source("bench/section.R")
args <- commandArgs(TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 2000L
B <- if (length(args) >= 2) as.integer(args[2]) else 399L
n <- 10L
mu <- 1
set.seed(20261222)
rows <- list()
for (kappa in c(0.5, 5)) {
  hits <- array(0, c(3, 2), list(c("profile", "wald", "bootstrap"),
                                 c("mu", "kappa")))
  for (r in seq_len(reps)) {
    y <- rvm(n, mu, kappa)
    fit <- vm_fit(y)
    for (m in rownames(hits)) {
      ci <- confint(fit, method = m, B = B)
      d <- atan2(sin(mu - coef(fit)[["mu"]]), cos(mu - coef(fit)[["mu"]]))
      centre <- mean(ci["mu", ]) - coef(fit)[["mu"]]
      half <- diff(ci["mu", ]) / 2
      hits[m, "mu"] <- hits[m, "mu"] + (abs(d - centre) <= half)
      hits[m, "kappa"] <- hits[m, "kappa"] +
        (ci["kappa", 1] <= kappa && kappa <= ci["kappa", 2])
    }
  }
  cov <- hits / reps
  for (m in rownames(cov)) {
    rows[[length(rows) + 1L]] <- sprintf("| %g | %s | %.3f | %.3f |", kappa, m,
                                         cov[m, "mu"], cov[m, "kappa"])
  }
}
se <- sqrt(0.95 * 0.05 / reps)
md <- c("## Coverage of 95% intervals at n = 10 (confint.vm_fit)", "",
        sprintf(paste0("%d samples of 10 angles from the von Mises distribution",
                       " (mu = 1) per kappa; bootstrap with B = %d. A coverage",
                       " within 0.95 +- %.3f (two binomial standard errors) is",
                       " nominal. Produced by `bench/coverage.R`."),
                reps, B, 2 * se), "",
        "| kappa | method | mu | kappa |", "|---:|:---|---:|---:|", unlist(rows))
writeLines(md)
write_section("bench/RESULTS.md", "coverage", md)
