# Constants and small numerical helpers shared across the families.

log_2pi <- log(2 * pi)

# Directions in [-pi, pi).
canonical_mu <- function(mu) {
  mu <- atan2(sin(mu), cos(mu))
  mu[mu >= pi] <- -pi
  mu
}

# log(sum_j exp(term(j))) over j in `idx`, element by element for vectors
# of length n, one term at a time (no n by k matrix), without overflow or
# underflow: m is the largest term so far, s the sum of the terms scaled by
# exp(-m).
log_sum_exp_over <- function(n, idx, term) {
  m <- rep(-Inf, n)
  s <- numeric(n)
  for (j in idx) {
    l <- term(j)
    up <- !is.na(l) & l > m
    s[up] <- s[up] * exp(m[up] - l[up]) + 1
    s[!up] <- s[!up] + exp(l[!up] - m[!up])
    m[up] <- l[up]
  }
  m + log(s)
}

# Akaike's and Schwarz's criteria from a log-likelihood, its degrees of
# freedom and the number of observations, as stats::AIC() and BIC() give
# them.
aic <- function(loglik, df) -2 * loglik + 2 * df

bic <- function(loglik, df, nobs) -2 * loglik + log(nobs) * df
