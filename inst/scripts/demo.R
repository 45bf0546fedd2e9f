# Demonstration: fit a von Mises distribution to the wind directions at Col de
# la Roa, check the fit against draws from it, and plot it.
#
#   Rscript demo.R [plot.png]
#
# The plot goes to the file given, else to vanomir-wind-fit.png in the
# working directory. (`make demo` writes demo-output/wind-fit.png.)
library(vanomir)

args <- commandArgs(trailingOnly = TRUE)
png_path <- if (length(args)) args[1] else "vanomir-wind-fit.png"

cat("== Maximum-likelihood fit to the 310 wind directions ==\n")
fit <- vm_fit(wind, threads = 2)
print(summary(fit))

cat("== The same fit in degrees ==\n")
fit_deg <- vm_fit(wind * 180 / pi, units = "degrees", threads = 2)
print(round(cbind(estimate = coef(fit_deg), confint(fit_deg)), 3))

cat("\n== 10,000 draws from the fitted distribution ==\n")
set.seed(2001)
cf <- coef(fit)
sim <- rvm(10000, cf[["mu"]], cf[["kappa"]])
refit <- vm_fit(sim, threads = 2)
rbar <- function(x) sqrt(mean(cos(x))^2 + mean(sin(x))^2)
# Circular distance from the mean, in [0, pi], for the quantile comparison.
dist <- function(x, mu) abs(atan2(sin(x - mu), cos(x - mu)))
probs <- c(0.25, 0.5, 0.75, 0.9)
tab <- rbind(
  "mean direction" = c(wind = cf[["mu"]], draws = coef(refit)[["mu"]]),
  "mean resultant length" = c(rbar(wind), rbar(sim)),
  "kappa (refitted)" = c(cf[["kappa"]], coef(refit)[["kappa"]]),
  setNames(cbind(quantile(dist(wind, cf[["mu"]]), probs),
                 quantile(dist(sim, cf[["mu"]]), probs)), NULL)
)
rownames(tab)[4:7] <- sprintf("%d%% quantile of |angle - mu|", 100 * probs)
print(round(tab, 4))

# The wind directions are bearings, clockwise from north: the compass view,
# and beside it the linear view around the fitted mean direction.
grDevices::png(png_path, width = 1100, height = 560, res = 96)
op <- graphics::par(mfrow = c(1, 2), mar = c(4, 4, 3, 1))
plot(fit, template = "geographics",
     main = "Wind at Col de la Roa (compass)")
plot(fit_deg, type = "linear", main = "Around the mean direction",
     xlab = "degrees clockwise from north")
graphics::par(op)
invisible(grDevices::dev.off())
cat("\nPlot written to ", png_path, "\n", sep = "")
