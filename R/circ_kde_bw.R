# Bandwidths of the von Mises kernel density estimate: the kernel's
# concentration nu, by Taylor's (2008) plug-in rule or by likelihood or
# least-squares cross-validation.
#
# The estimate in Fourier form: with c_k = sum(w exp(-i k y)) / W the sample's
# trigonometric moments (W the total weight) and rho_k = I_k(nu) / I_0(nu)
# the kernel's,
#   f(theta) = (1 / (2 pi)) sum_k rho_k c_k exp(i k theta),
# so that by Parseval
#   int f^2 = (1 / (2 pi)) sum_k rho_k^2 |c_k|^2,
#   sum_i (w_i / W) f(y_i) = (1 / (2 pi)) sum_k rho_k |c_k|^2.
# The least-squares criterion needs only |c_k|^2, so it costs O(K) per
# bandwidth however many angles there are.

# The smallest concentration the cross-validations search; the largest is
# 100 times Taylor's (at least 100), capped here.
kde_cv_nu_min <- 0.01
kde_cv_nu_cap <- 1e6

# Up to this many angles the cross-validations work on the angles
# themselves (the likelihood criterion on all pairs); above, on the binned
# sample.
kde_cv_exact_max <- 500L

# Taylor's (2008) plug-in concentration for n angles whose maximum-
# likelihood concentration is kappa:
#   nu = (3 n kappa^2 I_2(2 kappa) / (4 sqrt(pi) I_0(kappa)^2))^(2/5),
# with the exponentially scaled Bessel functions (their scalings cancel).
kde_bw_taylor <- function(n, kappa) {
  if (!(kappa > 0)) return(0)
  r <- exp(log_bessel_ie(2 * kappa, 2) - 2 * log_bessel_i0e(kappa))
  (3 * n * kappa^2 * r / (4 * sqrt(pi)))^(2 / 5)
}

# log(I_nu(z) exp(-z)) for one order nu and z > 0: besselI() up to 1e5
# (past about 1e6 it returns 0), above that the first four terms of the
# asymptotic series (1 - (m-1)/(8z) + (m-1)(m-9)/(2!(8z)^2) - ...) /
# sqrt(2 pi z), m = 4 nu^2, whose next term is below 1e-19 there for the
# orders used here.
log_bessel_ie <- function(z, nu) {
  if (z <= 1e5) return(log(besselI(z, nu, expon.scaled = TRUE)))
  m <- 4 * nu^2
  t <- 8 * z
  s <- 1 - (m - 1) / t + (m - 1) * (m - 9) / (2 * t^2) -
    (m - 1) * (m - 9) * (m - 25) / (6 * t^3)
  log(s) - 0.5 * log(2 * pi * z)
}

# The kernel's Fourier coefficients rho_k = I_k(nu) / I_0(nu), k = 0..K,
# with K the last that matters (above 1e-17 of rho_0); they fall like
# exp(-k^2 / (2 nu)) for large nu and like (nu / 2)^k / k! for small. From
# the ratios r_k = I_k / I_{k-1} by the backward recurrence
# r_k = 1 / (2 k / nu + r_{k+1}), which is stable downwards, started 50
# orders up at the approximation nu / (k + 1/2 + sqrt((k + 1/2)^2 + nu^2))
# (its error dies out within a few orders); then rho_k = r_1 ... r_k.
# Exact to a few ulp per order at any nu, where besselI() loses precision
# or fails for very large arguments.
kde_rho <- function(nu, kmax = NULL) {
  if (nu == 0) return(1)
  if (is.null(kmax)) kmax <- kde_kmax(nu)
  top <- kmax + 50
  a <- top + 1.5
  r <- nu / (a + sqrt(a^2 + nu^2))
  ratios <- numeric(top)
  for (k in top:1) {
    r <- 1 / (2 * k / nu + r)
    ratios[k] <- r
  }
  rho <- c(1, cumprod(ratios[seq_len(kmax)]))
  keep <- which(rho > 1e-17)
  rho[seq_len(max(keep))]
}

# The number of Fourier terms up to the largest concentration nu_max.
kde_kmax <- function(nu_max) as.integer(ceiling(20 + 10 * sqrt(nu_max)))

# The kernel's value at its mode, 1 / (2 pi I_0(nu) exp(-nu)): the
# estimate's scale (exp(nu cos u) is written exp(nu (cos u - 1)) throughout).
kde_peak <- function(nu) exp(-log_bessel_i0e(nu)) / (2 * pi)

# The least-squares cross-validation criterion at nu, from |c_k|^2 (k = 0,
# 1, ...) and the total weight W: int f^2 - 2 sum_i (w_i / W) f_{-i}(y_i),
# where f_{-i} leaves out one unit of weight at y_i (the sample expanded by
# its frequency weights, as the fits take them), so that
#   sum_i (w_i / W) f_{-i}(y_i) = (W S1 - K(0)) / (W - 1).
kde_lscv <- function(nu, c2, W) {
  r <- kde_rho(nu, length(c2) - 1L)
  c2 <- c2[seq_along(r)]
  two <- c(1, rep(2, length(r) - 1L))
  s2 <- sum(two * r^2 * c2) / (2 * pi)
  s1 <- sum(two * r * c2) / (2 * pi)
  s2 - 2 * (W * s1 - kde_peak(nu)) / (W - 1)
}

# The likelihood cross-validation criterion on the angles themselves:
# sum_i w_i log f_{-i}(y_i), f_{-i}(y_i) = (W f(y_i) - K(0)) / (W - 1).
# cosd holds cos(y_i - y_j) - 1 as -2 sin^2((y_i - y_j) / 2) (exact near 0).
# Without weights the sums leave out j = i and are taken in logs, so that
# an isolated angle at a large nu gives a finite criterion.
kde_mlcv_exact <- function(nu, cosd, w, W) {
  a <- nu * cosd
  if (is.null(w)) {
    diag(a) <- -Inf
    m <- apply(a, 1L, max)
    m[!is.finite(m)] <- 0
    ls <- m + log(rowSums(exp(a - m)))
    return(sum(ls + log(kde_peak(nu)) - log(W - 1)))
  }
  s <- as.vector(exp(a) %*% w) - 1
  v <- s * kde_peak(nu) / (W - 1)
  if (any(!(v > 0) & w > 0)) return(-Inf)
  sum(w[w > 0] * log(v[w > 0]))
}

# The same for a large sample: the estimate from the binned sample's first
# K terms on the m points of its grid, linearly interpolated at each angle
# (its grid cell `cell`, 1-based, and fraction `frac` there), then the
# leave-one-out value as above.
kde_mlcv_binned <- function(nu, ck, m, cell, frac, w, W) {
  r <- kde_rho(nu, length(ck) - 1L)
  K <- length(r) - 1L
  coefs <- complex(m)
  coefs[seq_len(K + 1L)] <- r * ck[seq_len(K + 1L)]
  if (K > 0) coefs[m - seq_len(K) + 1L] <- Conj(coefs[seq_len(K) + 1L])
  fg <- Re(stats::fft(coefs, inverse = TRUE)) / (2 * pi)
  fg <- c(fg, fg[1L])
  f <- (1 - frac) * fg[cell] + frac * fg[cell + 1L]
  v <- (W * f - kde_peak(nu)) / (W - 1)
  if (any(!(v > 0))) return(-Inf)
  if (is.null(w)) sum(log(v)) else sum(w * log(v))
}

# Maximises crit(log nu) over [log lo, log hi]: a scan of 41 points, then
# optimize() between the neighbours of the best. Returns nu and whether it
# is at the upper end of the range.
kde_cv_search <- function(crit, lo, hi) {
  grid <- seq(log(lo), log(hi), length.out = 41L)
  vals <- vapply(grid, crit, 0)
  vals[is.na(vals)] <- -Inf
  best <- which.max(vals)
  if (!is.finite(vals[best])) {
    return(list(nu = NA_real_, at_end = FALSE))
  }
  a <- grid[max(best - 1L, 1L)]
  b <- grid[min(best + 1L, length(grid))]
  opt <- stats::optimize(function(t) {
    v <- crit(t)
    if (is.na(v)) -Inf else v
  }, c(a, b), maximum = TRUE, tol = 1e-10)
  t <- if (opt$objective >= vals[best]) opt$maximum else grid[best]
  list(nu = exp(t), at_end = best == length(grid) && t >= grid[length(grid)] - 1e-3)
}

# The trigonometric moments c_k = sum(w exp(-i k y)) / W, k = 0..kmax, of
# angles y themselves, by powers of exp(-i y) (k ulp at the k-th).
kde_moments <- function(y, w, W, kmax) {
  e1 <- complex(modulus = 1, argument = -y)
  z <- if (is.null(w)) rep(1 + 0i, length(y)) else w + 0i
  ck <- complex(kmax + 1L)
  ck[1L] <- sum(Re(z))
  for (k in seq_len(kmax)) {
    z <- z * e1
    ck[k + 1L] <- sum(z)
  }
  ck / W
}

# The cross-validated concentration, for angles y (radians, no NA) with
# weights w (or NULL) of total W; `binned` holds the binned sample when there
# are more than kde_cv_exact_max angles (list(ck = c_k, cb = bins)).
# With weights, zero weights are left out before (their angles count in no
# criterion).
kde_bw_cv <- function(type, y, w, W, hi, binned, call) {
  if (!(W > 1)) {
    arg_error(sprintf(paste0(
      "'bw = \"%s\"' needs a total weight above 1 (it leaves out one angle ",
      "at a time), not %s"), type, format(W)), call)
  }
  lo <- kde_cv_nu_min
  if (is.null(binned)) {
    ck <- kde_moments(y, w, W, kde_kmax(hi))
  } else {
    ck <- binned$ck
  }
  c2 <- Mod(ck)^2
  crit <- switch(type,
    "ls-cv" = function(t) -kde_lscv(exp(t), c2, W),
    "ml-cv" = if (is.null(binned)) {
      d <- outer(y, y, "-")
      cosd <- -2 * sin(d / 2)^2
      function(t) kde_mlcv_exact(exp(t), cosd, w, W)
    } else {
      m <- length(binned$cb)
      u <- (y * (m / (2 * pi))) %% m
      cell <- pmin(floor(u), m - 1) + 1
      frac <- u - (cell - 1)
      function(t) kde_mlcv_binned(exp(t), ck, m, cell, frac, w, W)
    })
  res <- kde_cv_search(crit, lo, hi)
  if (is.na(res$nu)) {
    arg_error(sprintf(
      "'bw = \"%s\"': the criterion is not finite at any concentration from %s to %s",
      type, format(lo), format(hi)), call)
  }
  if (res$at_end) {
    warning(simpleWarning(sprintf(paste0(
      "the %s criterion still improves at the largest concentration searched ",
      "(%s); tied or rounded angles favour ever narrower kernels"),
      if (type == "ls-cv") "least-squares cross-validation"
      else "likelihood cross-validation", format(hi, digits = 4L)),
      call = call))
  }
  res$nu
}
