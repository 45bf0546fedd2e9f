# Makes man/figures/mixture.png, the README's mixture example. Run from the
# repository root after `make install`:
#   R_LIBS=$PWD/lib Rscript data-raw/mixture-figure.R
library(vanomir)
set.seed(42)
# Wind directions at a coast: a sea breeze by day, a land breeze by night.
y <- rvm_mix(2000, prop = c(0.6, 0.4), mu = c(-2.4, 0.8), kappa = c(6, 3))
fit <- vm_mix(y, k = 1:3, threads = 2)
print(fit$selection)
print(coef(fit))
dir.create(file.path("man", "figures"), showWarnings = FALSE, recursive = TRUE)
grDevices::png(file.path("man", "figures", "mixture.png"), width = 1200,
               height = 600, res = 110)
graphics::par(mfrow = c(1, 2), mar = c(4, 4, 3, 1))
# Wind directions are bearings: north at the top, clockwise.
plot(fit, template = "geographics", main = "Two wind regimes (compass)")
plot(fit, type = "linear", main = "Over one turn",
     xlab = "radians clockwise from north")
grDevices::dev.off()
