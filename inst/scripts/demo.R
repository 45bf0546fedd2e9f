# Demonstration: the log-likelihood of the bundled wind directions.
library(vanomir)

y <- vanomir::wind
mu <- atan2(sum(sin(y)), sum(cos(y)))
theta <- c(tan(mu / 2), log(1.7))
ll <- .Call("circ_density", y, theta, NULL, TRUE, TRUE, 2L, PACKAGE = "vanomir")
cat(sprintf("wind: %d directions, mean direction %.5f rad\n", length(y), mu))
cat(sprintf("log-likelihood at mu = %.5f, kappa = 1.7: %.6f\n", mu, ll))
