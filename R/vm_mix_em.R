# The EM engine of vm_mix(): the E-step (one native pass), the M-step and
# the SQUAREM-accelerated iteration from one start.

# The E-step routine's parameter vector for components (prop, mu, kappa).
estep_par <- function(prop, mu, kappa) {
  c(log(prop) - log_2pi - log_bessel_i0e(kappa), kappa, cos(mu), sin(mu))
}

# One E-step: the components' weighted sums and the log-likelihood.
mix_estep <- function(data, prop, mu, kappa, threads) {
  k <- length(prop)
  s <- native_mix_estep(data$y, NULL, data$w,
                        estep_par(prop, mu, kappa), FALSE, threads)
  list(n = s[seq_len(k)], c = s[k + seq_len(k)], s = s[2L * k + seq_len(k)],
       loglik = s[3L * k + 1L])
}

# The angles' cosines and sines are taken natively as each chunk is read.
mix_posterior <- function(y, coefs, threads) {
  post <- native_mix_estep(y, NULL, NULL,
                           estep_par(coefs[, "prop"], coefs[, "mu"],
                                     coefs[, "kappa"]), TRUE, threads)
  colnames(post) <- rownames(coefs)
  post
}

# The M-step from an E-step's sums. Components lighter than min_size angles
# of weight `unit` each are dropped (the caller warns).
mix_mstep <- function(st, unit, ctrl) {
  keep <- st$n >= ctrl$min_size * unit
  if (!any(keep)) keep <- st$n == max(st$n)
  nj <- st$n[keep]
  sc <- st$c[keep]
  ss <- st$s[keep]
  prop <- nj / sum(nj)
  mu <- atan2(ss, sc)
  # |(sc, ss)| without overflow or underflow of the squares.
  m <- pmax(abs(sc), abs(ss))
  len <- ifelse(m > 0, m * sqrt((sc / m)^2 + (ss / m)^2), 0)
  rbar <- pmin(len / nj, 1)
  kappa <- mix_kappa(rbar, ctrl$kappa_max)
  list(prop = prop, mu = mu, kappa = kappa, dropped = sum(!keep))
}

# solve_kappa, capped.
mix_kappa <- function(rbar, kappa_max) {
  cap <- rbar >= bessel_a1(kappa_max)
  out <- rep(kappa_max, length(rbar))
  if (any(!cap)) out[!cap] <- pmin(solve_kappa(rbar[!cap]), kappa_max)
  out
}

# Largest change between two parameter sets of the same size.
par_change <- function(a, b) {
  dmu <- abs(atan2(sin(a$mu - b$mu), cos(a$mu - b$mu)))
  max(abs(a$prop - b$prop), dmu, abs(a$kappa - b$kappa) / (1 + b$kappa))
}

# Parameters on an unconstrained scale for the extrapolation: log
# proportions, directions, log concentrations.
to_free <- function(par) c(log(par$prop), par$mu, log(par$kappa))

from_free <- function(th, k, kappa_max) {
  lp <- th[seq_len(k)]
  p <- exp(lp - max(lp))
  list(prop = p / sum(p), mu = canonical_mu(th[k + seq_len(k)]),
       kappa = pmin(exp(th[2L * k + seq_len(k)]), kappa_max))
}

# Difference of two parameter sets on the free scale, directions wrapped.
free_diff <- function(a, b, k) {
  d <- a - b
  i <- k + seq_len(k)
  d[i] <- atan2(sin(d[i]), cos(d[i]))
  d
}

# EM from one start, accelerated by SQUAREM (Varadhan and Roland 2008): two
# EM steps from theta0 give r = theta1 - theta0 and v = theta2 - 2 theta1 +
# theta0; the extrapolation theta0 - 2 a r + a^2 v, a = -|r| / |v| (at most
# -1, which is theta2 itself), is kept only if its log-likelihood is not
# below theta2's; else theta2 is. The log-likelihood thus never decreases.
# A step that drops a component ends its cycle at that step. Stops when the
# log-likelihood changes by at most `tol` relative over a cycle and the
# parameters by at most `tol_par`, or after `maxit` M-steps. Returns the
# parameters, their E-step, the M-steps taken, the E-step passes, whether it
# converged, how many components were dropped, and the trace of the
# log-likelihood: at the start and after each cycle.
mix_em <- function(data, start, ctrl, threads, tol = ctrl$tol,
                   tol_par = ctrl$tol_par) {
  par <- start
  st <- mix_estep(data, par$prop, par$mu, par$kappa, threads)
  passes <- 1L
  trace <- st$loglik
  dropped <- 0L
  converged <- FALSE
  it <- 0L
  estep <- function(q) {
    passes <<- passes + 1L
    mix_estep(data, q$prop, q$mu, q$kappa, threads)
  }
  while (it < ctrl$maxit && is.finite(st$loglik)) {
    k <- length(par$prop)
    # First EM step.
    p1 <- mix_mstep(st, data$unit, ctrl)
    it <- it + 1L
    if (!all(is.finite(c(p1$prop, p1$mu, p1$kappa)))) break
    s1 <- estep(p1)
    new <- p1
    snew <- s1
    if (p1$dropped == 0L && it < ctrl$maxit && is.finite(s1$loglik)) {
      # Second EM step, then the extrapolation.
      p2 <- mix_mstep(s1, data$unit, ctrl)
      it <- it + 1L
      if (!all(is.finite(c(p2$prop, p2$mu, p2$kappa)))) break
      s2 <- estep(p2)
      new <- p2
      snew <- s2
      if (p2$dropped == 0L && is.finite(s2$loglik)) {
        f0 <- to_free(par)
        r <- free_diff(to_free(p1), f0, k)
        v <- free_diff(to_free(p2), to_free(p1), k) - r
        nv <- sqrt(sum(v * v))
        a <- if (nv > 0) -sqrt(sum(r * r)) / nv else -1
        if (is.finite(a) && a < -1) {
          pe <- from_free(f0 - 2 * a * r + a * a * v, k, ctrl$kappa_max)
          if (all(is.finite(c(pe$prop, pe$mu, pe$kappa)))) {
            se <- estep(pe)
            if (is.finite(se$loglik) && se$loglik >= s2$loglik) {
              new <- c(pe, dropped = 0L)
              snew <- se
            }
          }
        }
      }
    }
    if (!is.finite(snew$loglik)) {
      st <- snew
      break
    }
    done <- new$dropped == 0L &&
      abs(snew$loglik - st$loglik) <= tol * abs(snew$loglik) &&
      par_change(new, par) <= tol_par
    dropped <- dropped + new$dropped
    par <- new[c("prop", "mu", "kappa")]
    st <- snew
    trace <- c(trace, st$loglik)
    if (done) {
      converged <- TRUE
      break
    }
  }
  finite <- is.finite(st$loglik) &&
    all(is.finite(c(par$prop, par$mu, par$kappa)))
  list(par = par, estep = st, loglik = if (finite) st$loglik else NA_real_,
       iterations = it, passes = passes, converged = converged && finite,
       finite = finite, dropped = dropped, trace = trace)
}
