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

# EM from one start; returns the parameters, log-likelihood, iterations,
# convergence and the trace.
vmf_em <- function(rows, w, total, unit, start, ctrl, hard, threads,
                   tol = ctrl$tol, tol_par = ctrl$tol_par) {
  d <- rows$dims[2L]
  par <- start
  ll_old <- -Inf
  trace <- numeric(0)
  it <- 0L
  converged <- FALSE
  dropped <- 0L
  while (it < ctrl$maxit) {
    st <- vmf_estep(rows, w, par, hard, threads)
    ll <- st$loglik
    trace <- c(trace, ll)
    if (!is.finite(ll)) break
    if (is.finite(ll_old) && abs(ll - ll_old) <= tol * (abs(ll) + 1) &&
        it > 0L && par_moved <= tol_par) {
      converged <- TRUE
      break
    }
    light <- st$weight < ctrl$min_size * unit
    if (any(light) && sum(!light) >= 1L) {
      dropped <- dropped + sum(light)
      par <- list(prop = par$prop[!light] / sum(par$prop[!light]),
                  mu = par$mu[!light, , drop = FALSE], kappa = par$kappa[!light])
      ll_old <- -Inf
      next
    }
    new <- vmf_mstep(st, total, d, ctrl)
    par_moved <- max(abs(new$mu - par$mu), abs(new$prop - par$prop),
                     abs(new$kappa - par$kappa) / (1 + par$kappa))
    par <- new
    ll_old <- ll
    it <- it + 1L
  }
  # The log-likelihood of the parameters returned, when the loop ended on
  # an M-step.
  if (!converged && is.finite(ll)) ll <- vmf_estep(rows, w, par, hard, threads)$loglik
  list(par = par, loglik = ll, iterations = it,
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
