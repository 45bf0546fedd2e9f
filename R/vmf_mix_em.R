# EM for von Mises-Fisher mixtures: the native E-step, the M-step, starts.

# log C_d(kappa) and the root of A_d(kappa) = rbar, vectorised over
# components.
vmf_mix_log_norm <- function(kappa, d) vmf_log_norm(kappa, d)
vmf_mix_kappa <- function(rbar, d, kappa_max) {
  rbar <- pmin(pmax(rbar, 0), 1 - 1e-12)
  kap <- solve_kappa(rbar, d = d)
  kap[rbar <= 0] <- 0
  pmin(kap, kappa_max)
}

# One E-step: the k weights, the k x d resultants and the log-likelihood
# (or the n x k posteriors).
vmf_estep <- function(rows, w, par, hard, threads, posterior = FALSE) {
  d <- rows$dims[2L]
  b <- log(par$prop) + vmf_mix_log_norm(par$kappa, d)
  out <- native_vmf_estep(rows$x, rows$rp, rows$ci, as.integer(rows$dims), w,
                          c(b, par$kappa), par$mu, hard, posterior,
                          as.integer(threads))
  if (posterior) return(out)
  k <- length(par$prop)
  list(weight = out[seq_len(k)],
       resultant = matrix(out[k + seq_len(k * d)], k, d),
       loglik = out[length(out)])
}

# The M-step from the E-step's sums; components lighter than `min_size`
# are left out (NULL in their place in `drop`).
vmf_mstep <- function(st, total, d, ctrl) {
  len <- sqrt(rowSums(st$resultant^2))
  mu <- st$resultant / len
  rbar <- len / st$weight
  list(prop = st$weight / total, mu = mu,
       kappa = vmf_mix_kappa(rbar, d, ctrl$kappa_max))
}

# Largest change between two parameter sets of the same size.
vmf_par_change <- function(a, b) {
  max(abs(a$mu - b$mu), abs(a$prop - b$prop),
      abs(a$kappa - b$kappa) / (1 + b$kappa))
}

# Parameters on an unconstrained scale for the extrapolation: log
# proportions, log concentrations and the directions' coordinates (put back
# on the sphere afterwards).
vmf_to_free <- function(par) c(log(par$prop), log(par$kappa), as.vector(par$mu))

vmf_from_free <- function(th, k, d, kappa_max) {
  lp <- th[seq_len(k)]
  p <- exp(lp - max(lp))
  mu <- matrix(th[2L * k + seq_len(k * d)], k, d)
  list(prop = p / sum(p), mu = mu / sqrt(rowSums(mu^2)),
       kappa = pmin(exp(th[k + seq_len(k)]), kappa_max))
}

# EM from one start; returns the parameters, log-likelihood, iterations
# (M-steps), E-step passes, convergence and the trace (the log-likelihood
# at the start and after each cycle).
#
# The soft EM is accelerated by SQUAREM (Varadhan and Roland 2008), as for
# angles: two EM steps from theta0 give r = theta1 - theta0 and v = theta2 -
# 2 theta1 + theta0 on the free scale; the extrapolation theta0 - 2 a r +
# a^2 v, a = -|r| / |v|, is kept only if its log-likelihood is not below
# theta2's, so the log-likelihood never decreases. Hard assignment does not
# ascend the likelihood, and runs plain steps (as does control$accelerate
# = FALSE).
vmf_em <- function(rows, w, total, unit, start, ctrl, hard, threads,
                   tol = ctrl$tol, tol_par = ctrl$tol_par) {
  d <- rows$dims[2L]
  par <- start
  passes <- 0L
  estep <- function(q) {
    passes <<- passes + 1L
    vmf_estep(rows, w, q, hard, threads)
  }
  st <- estep(par)
  trace <- st$loglik
  it <- 0L
  converged <- FALSE
  dropped <- 0L
  # Components lighter than control$min_size rows.
  light_of <- function(s) s$weight < ctrl$min_size * unit
  while (it < ctrl$maxit && is.finite(st$loglik)) {
    light <- light_of(st)
    if (any(light) && sum(!light) >= 1L) {
      dropped <- dropped + sum(light)
      par <- list(prop = par$prop[!light] / sum(par$prop[!light]),
                  mu = par$mu[!light, , drop = FALSE], kappa = par$kappa[!light])
      st <- estep(par)
      next
    }
    k <- length(par$prop)
    p1 <- vmf_mstep(st, total, d, ctrl)
    it <- it + 1L
    s1 <- estep(p1)
    new <- p1
    snew <- s1
    if (!hard && ctrl$accelerate && it < ctrl$maxit && is.finite(s1$loglik) && !any(light_of(s1))) {
      p2 <- vmf_mstep(s1, total, d, ctrl)
      it <- it + 1L
      s2 <- estep(p2)
      new <- p2
      snew <- s2
      f0 <- vmf_to_free(par)
      f1 <- vmf_to_free(p1)
      f2 <- vmf_to_free(p2)
      if (is.finite(s2$loglik) && all(is.finite(c(f0, f1, f2)))) {
        r <- f1 - f0
        v <- f2 - f1 - r
        nv <- sqrt(sum(v * v))
        a <- if (nv > 0) -sqrt(sum(r * r)) / nv else -1
        if (is.finite(a) && a < -1) {
          pe <- vmf_from_free(f0 - 2 * a * r + a * a * v, k, d, ctrl$kappa_max)
          if (all(is.finite(c(pe$prop, pe$mu, pe$kappa)))) {
            se <- estep(pe)
            if (is.finite(se$loglik) && se$loglik >= s2$loglik) {
              new <- pe
              snew <- se
            }
          }
        }
      }
    }
    ll_old <- st$loglik
    moved <- vmf_par_change(new, par)
    par <- new
    st <- snew
    trace <- c(trace, st$loglik)
    if (!is.finite(st$loglik)) break
    if (abs(st$loglik - ll_old) <= tol * (abs(st$loglik) + 1) &&
        moved <= tol_par) {
      converged <- TRUE
      break
    }
  }
  ll <- st$loglik
  list(par = par, loglik = ll, iterations = it, passes = passes,
       converged = converged && is.finite(ll), trace = trace, dropped = dropped)
}

# A start k-means++-style on the sphere: centres drawn from the rows (at
# most 10,000 of them, drawn with their weights), each new one with
# probability proportional to the weight times 1 - cos of the angle to the
# nearest centre chosen so far; or, with `plusplus` FALSE, k rows at random.
# The rows of the sample go to their nearest centre and each group gives
# the component's proportion, direction and concentration.
vmf_start <- function(x, w, k, plusplus, ctrl) {
  n <- nrow(x)
  d <- ncol(x)
  m <- min(n, 10000L)
  idx <- if (m < n) sample.int(n, m, replace = TRUE, prob = w) else seq_len(n)
  xs <- x[idx, , drop = FALSE]
  ws <- if (m < n || is.null(w)) rep(1, m) else w
  pick <- function(p) sample.int(m, 1L, prob = p)
  first <- pick(ws)
  centres <- matrix(0, k, d)
  centres[1L, ] <- as.vector(as.matrix(xs[first, , drop = FALSE]))
  near <- as.vector(as.matrix(xs %*% centres[1L, ]))
  if (k > 1L) {
    for (j in 2:k) {
      p <- if (plusplus) ws * pmax(1 - near, 0) else ws
      if (!any(p > 0)) p <- ws
      c_j <- pick(p)
      centres[j, ] <- as.vector(as.matrix(xs[c_j, , drop = FALSE]))
      near <- pmax(near, as.vector(as.matrix(xs %*% centres[j, ])))
    }
  }
  cos_c <- as.matrix(xs %*% t(centres))
  grp <- max.col(cos_c, ties.method = "first")
  prop <- numeric(k)
  mu <- centres
  kappa <- numeric(k)
  for (j in seq_len(k)) {
    sel <- grp == j
    wt <- sum(ws[sel])
    if (wt > 0) {
      # The weighted column sums, without densifying sparse rows.
      xg <- xs[sel, , drop = FALSE]
      r <- if (is_sparse_rows(xg)) as.vector(Matrix::crossprod(xg, ws[sel]))
           else as.vector(crossprod(xg, ws[sel]))
      len <- sqrt(sum(r^2))
      if (len > 0) mu[j, ] <- r / len
      prop[j] <- wt
      kappa[j] <- vmf_mix_kappa(len / wt, d, ctrl$kappa_max)
    }
  }
  # An empty or single-row group starts from its centre with a moderate
  # concentration and a small share, so that no start has a zero weight.
  prop <- pmax(prop, 0.5) / sum(pmax(prop, 0.5))
  kappa[!is.finite(kappa) | kappa <= 0 | kappa >= ctrl$kappa_max] <-
    stats::median(c(kappa[is.finite(kappa) & kappa > 0 & kappa < ctrl$kappa_max], d))
  list(prop = prop, mu = mu, kappa = kappa)
}
