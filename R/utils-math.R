# Constants and small numerical helpers shared across the families.

# The density kernel's normalising constant takes log(2 pi) as 1.837877; this
# is what it falls short by, per observation, on the log scale.
log_2pi_shortfall <- log(2 * pi) - 1.837877

# Directions in [-pi, pi).
canonical_mu <- function(mu) {
  mu <- atan2(sin(mu), cos(mu))
  mu[mu >= pi] <- -pi
  mu
}
