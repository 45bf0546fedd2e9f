# The fit of one sample from its statistics, as fit_from_stats() computes it
# for a vector of groups, with the same operations in the same order (so the
# same bits) but on scalars: for a small sample the vector form's indexing
# costs far more than its arithmetic.

bessel_a1_one <- function(k) {
  if (k > large_kappa) 1 - poly_u_one(1 / k)
  else besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
}

bessel_one_minus_a1_one <- function(k) {
  if (k > large_kappa) poly_u_one(1 / k)
  else 1 - besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
}

one_minus_a_rev <- rev(one_minus_a_coef)

# poly_u(u, one_minus_a_coef, 1).
poly_u_one <- function(u) {
  acc <- 0
  for (cf in one_minus_a_rev) acc <- acc * u + cf
  acc * u^1
}

bessel_a1_deriv_one <- function(k) {
  if (k == Inf) 0 else native_bessel_ratio_deriv(k, 2, NA_real_)
}

log_bessel_i0e_one <- function(k) {
  if (!(k > 1e5)) return(log(besselI(k, 0, TRUE)))
  u <- 1 / k
  -0.5 * (log_2pi + log(k)) +
    log1p(u * (1 / 8 + u * (9 / 128 + u * (225 / 3072))))
}

se_mu_one <- function(k, n) 1 / (sqrt(n) * sqrt(k * bessel_a1_one(k)))

se_kappa_one <- function(k, n) {
  if (k > large_se_kappa) {
    return(sqrt(2) / sqrt(n) * k / sqrt(1 + (1 / 2 + 3 / (4 * k)) / k))
  }
  1 / (sqrt(n) * sqrt(bessel_a1_deriv_one(k)))
}

# newton_kappa() for one rho (b = 1 - rho, or a more accurate 1 - rho).
newton_kappa_one <- function(rho, maxit, b = 1 - rho) {
  k <- 1 / (b * (2 - b))
  if (rho <= native_max) {
    k <- native_solve_kappa_start(rho, maxit)
    if (!(is.finite(k) && k > 0)) k <- rho * (2 - rho^2) / (1 - rho^2)
  }
  from_one <- rho >= 0.5
  done <- FALSE
  for (it in seq_len(maxit)) {
    # bessel_one_minus_a1_one(), bessel_a1_one() and bessel_a1_deriv_one()
    # written out: their calls cost more than their arithmetic.
    resid <- if (k > large_kappa) {
      if (from_one) b - poly_u_one(1 / k) else (1 - poly_u_one(1 / k)) - rho
    } else {
      a <- besselI(k, 1, TRUE) / besselI(k, 0, TRUE)
      if (from_one) b - (1 - a) else a - rho
    }
    step <- resid / (if (k == Inf) 0 else native_bessel_ratio_deriv(k, 2, NA_real_))
    knew <- k - step
    k <- if (is.na(knew)) NA_real_ else if (knew > 0) knew else k / 2
    if (isTRUE(abs(step) <= 1e-10 * k)) {
      done <- TRUE
      break
    }
  }
  if (!done) {
    warning(sprintf("solve_kappa: %d of %d values did not converge in %d steps",
                    1L, 1L, maxit), call. = FALSE)
  }
  k
}

# solve_kappa_one_minus() for one b in (0, 1].
solve_kappa_one_minus_one <- function(b, maxit = 100L) {
  if (b > 0.5) {
    rho <- 1 - b
    if (rho == 0) return(0)
    if (rho < small_rho) return(2 * rho + rho^3 + (5 / 6) * rho^5)
    return(newton_kappa_one(rho, maxit))
  }
  if (b < 1e-16) return(1 / (b * (2 - b)))
  newton_kappa_one(1 - b, maxit, b)
}

# fit_from_stats() for one group with finite statistics and n > 0.
fit_one <- function(n, C, S, disp = NULL, distinct = NULL) {
  mu <- atan2(S, C)
  m <- max(abs(C), abs(S))
  len <- if (m > 0) m * sqrt((C / m)^2 + (S / m)^2) else 0
  rbar <- min(len / n, 1)
  om <- 1 - rbar
  if (!is.null(disp) && !is.na(disp)) {
    om <- min(max(disp / n, 0), 1)
    rbar <- 1 - om
  }
  ok <- if (is.null(distinct)) n >= 2 && om > 0 else distinct && om > 0
  kappa <- if (ok) solve_kappa_one_minus_one(om) else NA_real_
  if (!is.finite(kappa)) {
    return(list(mu = mu, kappa = NA_real_, rbar = rbar, one_minus_rbar = om,
                loglik = NA_real_, se_mu = NA_real_, se_kappa = NA_real_,
                score_mu = NA_real_, score_kappa = NA_real_))
  }
  # Each Bessel term once, with the same operations as bessel_a1_one(),
  # bessel_one_minus_a1_one(), log_bessel_i0e_one() and se_mu_one() (so the
  # same bits): at small n these calls are most of the fit's time.
  i0 <- if (kappa > 1e5) NA_real_ else besselI(kappa, 0, TRUE)
  if (kappa > large_kappa) {
    om_a <- poly_u_one(1 / kappa)
    a1 <- 1 - om_a
  } else {
    a1 <- besselI(kappa, 1, TRUE) / i0
    om_a <- 1 - a1
  }
  log_i0e <- if (kappa > 1e5) log_bessel_i0e_one(kappa) else log(i0)
  list(mu = mu, kappa = kappa, rbar = rbar, one_minus_rbar = om,
       loglik = -n * (kappa * om + log_2pi + log_i0e),
       se_mu = 1 / (sqrt(n) * sqrt(kappa * a1)), se_kappa = se_kappa_one(kappa, n),
       score_mu = kappa * (S * cos(mu) - C * sin(mu)),
       score_kappa = n * (om_a - om))
}
