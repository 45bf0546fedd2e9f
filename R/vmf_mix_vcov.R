# The observed information of a von Mises-Fisher mixture fit and the
# covariance of its parameters.

# An orthonormal basis (d x (d - 1)) of the tangent plane at the unit
# vector `mu`: a direction is moved there as (mu + B t) / |mu + B t|.
vmf_tangent_basis <- function(mu) {
  d <- length(mu)
  qr.Q(qr(matrix(mu, d, 1L)), complete = TRUE)[, -1L, drop = FALSE]
}

# The Hessian of the log-likelihood in the full parameters, per component
# j: p_j, kappa_j, then the d - 1 tangent coordinates t_j of mu_j (the
# proportions taken as free). Per row, log f = log sum_j p_j f_j has Hessian
#   sum_j r_j (D_j + u_j u_j') - a a',
# r_j the posterior, u_j the score of log(p_j f_j), D_j its Hessian and
# a = sum_j r_j u_j the row's score. With c = mu_j'x and A = A_d(kappa_j),
# u_j = (1 / p_j, c - A, kappa_j B_j'x); D_j has -1 / p_j^2, -A'(kappa_j)
# and -kappa_j c I on its diagonal and B_j'x between kappa_j and t_j. The
# posteriors come from the native E-step, a chunk of rows at a time, so
# that the n x (k (d + 1)) matrix of the rows' scores is never whole.
vmf_mix_hessian_full <- function(x, w, prop, mu, kappa, threads) {
  k <- length(prop)
  d <- ncol(mu)
  n <- nrow(x)
  q <- d + 1L
  np <- k * q
  a <- bessel_ratio(kappa, d)
  da <- bessel_ratio_deriv(kappa, d, A = a)
  basis <- lapply(seq_len(k), function(j) vmf_tangent_basis(mu[j, ]))
  idx <- lapply(seq_len(k), function(j) (j - 1L) * q + seq_len(q))
  par <- list(prop = prop, mu = mu, kappa = kappa)
  h <- matrix(0, np, np)
  m <- max(256L, min(n, as.integer(4e6 / np)))
  for (from in seq(1L, n, by = m)) {
    sel <- from:min(n, from + m - 1L)
    xc <- as.matrix(x[sel, , drop = FALSE])
    wc <- if (is.null(w)) rep(1, length(sel)) else w[sel]
    post <- vmf_estep(vmf_rows(xc), NULL, par, FALSE, threads, posterior = TRUE)
    sc <- matrix(0, length(sel), np)
    for (j in seq_len(k)) {
      cj <- as.vector(xc %*% mu[j, ])
      tj <- xc %*% basis[[j]]
      u <- cbind(1 / prop[j], cj - a[j], kappa[j] * tj)
      rw <- wc * post[, j]
      ii <- idx[[j]]
      sc[, ii] <- post[, j] * u
      blk <- crossprod(u, rw * u)
      blk[1L, 1L] <- blk[1L, 1L] - sum(rw) / prop[j]^2
      blk[2L, 2L] <- blk[2L, 2L] - da[j] * sum(rw)
      it <- 2L + seq_len(d - 1L)
      blk[cbind(it, it)] <- blk[cbind(it, it)] - kappa[j] * sum(rw * cj)
      bt <- colSums(rw * tj)
      blk[2L, it] <- blk[2L, it] + bt
      blk[it, 2L] <- blk[it, 2L] + bt
      h[ii, ii] <- h[ii, ii] + blk
    }
    h <- h - crossprod(sc, wc * sc)
  }
  list(hessian = h, basis = basis)
}

# The observed information, analytic; the covariance of the free
# parameters (p_k = 1 - the other proportions) carried to all of them, and
# the standard errors of the coefficients: of each coordinate of mu_j
# through B_j V_t B_j' (a rank d - 1 covariance on the tangent plane).
vmf_mix_vcov <- function(x, w, coefs, mu, capped, threads) {
  k <- nrow(mu)
  d <- ncol(mu)
  q <- d + 1L
  prop <- coefs[, "prop"]
  kappa <- coefs[, "kappa"]
  full_names <- as.vector(vapply(seq_len(k), function(j) {
    c(paste0("prop", j), paste0("kappa", j), paste0("mu", j, ".t", seq_len(d - 1L)))
  }, character(q)))
  na_vcov <- matrix(NA_real_, k * q, k * q, dimnames = list(full_names, full_names))
  na_se <- coefs
  na_se[] <- NA_real_
  fail <- function(note) list(vcov = na_vcov, se = na_se, note = note)
  if (length(capped)) {
    return(fail("a concentration is at its cap: the fit is not a stationary point"))
  }
  if (any(kappa <= 0)) {
    return(fail("a concentration is 0, on the boundary of the parameter space"))
  }
  hb <- vmf_mix_hessian_full(x, w, prop, unname(mu), kappa, threads)
  # The free parameters: every one but p_k, which is 1 minus the others.
  ip <- (seq_len(k) - 1L) * q + 1L
  free <- setdiff(seq_len(k * q), ip[k])
  jac <- matrix(0, k * q, length(free))
  jac[cbind(free, seq_along(free))] <- 1
  if (k > 1L) jac[ip[k], match(ip[-k], free)] <- -1
  info <- -crossprod(jac, hb$hessian %*% jac)
  info <- (info + t(info)) / 2
  ch <- if (all(is.finite(info))) tryCatch(chol(info), error = function(e) NULL)
  if (is.null(ch)) {
    return(fail("the observed information is singular or not positive definite"))
  }
  v <- jac %*% chol2inv(ch) %*% t(jac)
  dimnames(v) <- list(full_names, full_names)
  se <- coefs
  se[, "prop"] <- sqrt(pmax(diag(v)[ip], 0))
  se[, "kappa"] <- sqrt(pmax(diag(v)[ip + 1L], 0))
  for (j in seq_len(k)) {
    it <- (j - 1L) * q + 2L + seq_len(d - 1L)
    b <- hb$basis[[j]]
    se[j, -(1:2)] <- sqrt(pmax(rowSums((b %*% v[it, it, drop = FALSE]) * b), 0))
  }
  if (k == 1L) se[, "prop"] <- 0
  attr(v, "tangent_basis") <- hb$basis
  list(vcov = v, se = se, note = NULL)
}

# The standard errors of a fit, worked out when asked for (one pass over
# the fitted rows); a hard-assignment fit is not a maximum of the
# likelihood.
vmf_mix_se <- function(object, threads) {
  if (isTRUE(object$hard)) {
    na <- vmf_mix_vcov(NULL, NULL, coef(object), object$mu, 1L, threads)
    na$note <- "a hard-assignment fit is not a maximum of the likelihood"
    return(na)
  }
  vmf_mix_vcov(object$x, object$weights, coef(object), object$mu,
               object$capped, threads)
}

#' Covariance and confidence intervals of a von Mises-Fisher mixture fit
#'
#' The observed information of the mixture's parameters, analytic, worked
#' out in one pass over the fitted rows (their posteriors from the native
#' E-step, a chunk of rows at a time), inverted for the covariance. The
#' parameters are, per component, the proportion, the concentration and the
#' \eqn{d - 1}{d - 1} coordinates of the mean direction in its tangent plane
#' (the direction moved as \eqn{(\mu + Bt)/|\mu + Bt|}{(mu + B t) / |mu + B t|},
#' \eqn{B}{B} an orthonormal basis of the plane, kept as the attribute
#' `"tangent_basis"`, a list of the k bases); the last proportion is one
#' minus the others. The work grows as \eqn{n (k (d + 1))^2}{n (k (d + 1))^2}.
#' Where the information is not available (a concentration at its cap or at
#' 0, a hard-assignment fit, a singular information) the entries are `NA`
#' with a warning saying why.
#'
#' @param object A [vmf_mix()] result.
#' @param parm Coefficients to give intervals for: names or numbers of the
#'   columns of `coef(object)` (`"prop"`, `"kappa"` and the coordinates of
#'   `mu`); all by default.
#' @param level Confidence level.
#' @param threads Number of threads for the posteriors.
#' @param ... Not used.
#' @return `vcov()`: the \eqn{k(d + 1)}{k (d + 1)} square covariance matrix,
#'   rows and columns `prop1`, `kappa1`, `mu1.t1`, ..., component by
#'   component. `confint()`: Wald intervals, a matrix with one row per
#'   component and coefficient (`prop[1]`, ...) and columns for the lower and
#'   upper limits; for `kappa` on the log scale and for `prop` on the logit
#'   scale, so that each stays in its range, and for the coordinates of `mu`
#'   symmetric, from their standard errors through the tangent plane.
#' @examples
#' set.seed(5)
#' z <- matrix(rnorm(600), ncol = 3) * 0.3
#' z[1:100, 3] <- z[1:100, 3] + 1
#' z[101:200, 1] <- z[101:200, 1] + 1
#' fit <- vmf_mix(z / sqrt(rowSums(z^2)), k = 2, starts = 2)
#' sqrt(diag(vcov(fit)))
#' confint(fit, c("prop", "kappa"))
#' @export
vcov.vmf_mix <- function(object, threads = getOption("vanomir.threads", 1L), ...) {
  threads <- check_threads(threads)
  s <- vmf_mix_se(object, threads)
  if (!is.null(s$note)) warning(simpleWarning(paste("no covariance:", s$note), sys.call()))
  s$vcov
}

#' @rdname vcov.vmf_mix
#' @export
confint.vmf_mix <- function(object, parm, level = 0.95,
                            threads = getOption("vanomir.threads", 1L), ...) {
  threads <- check_threads(threads)
  check_number(level, "level")
  if (!(level > 0 && level < 1)) arg_error("'level' must be between 0 and 1", sys.call())
  cf <- coef(object)
  if (missing(parm)) parm <- colnames(cf)
  if (is.numeric(parm)) {
    if (anyNA(parm) || any(parm < 1 | parm > ncol(cf) | parm != round(parm))) {
      arg_error(sprintf("'parm' must be column numbers from 1 to %d", ncol(cf)), sys.call())
    }
    parm <- colnames(cf)[parm]
  }
  if (!is.character(parm) || !all(parm %in% colnames(cf))) {
    arg_error(sprintf("'parm' must name columns of coef(): %s",
                      paste(colnames(cf), collapse = ", ")), sys.call())
  }
  s <- vmf_mix_se(object, threads)
  if (!is.null(s$note)) warning(simpleWarning(paste("no intervals:", s$note), sys.call()))
  lim <- vmf_wald_limits(cf[, parm, drop = FALSE], s$se[, parm, drop = FALSE],
                         level)
  pct <- paste(format(100 * c((1 - level) / 2, (1 + level) / 2),
                      trim = TRUE, scientific = FALSE, digits = 3L), "%")
  out <- cbind(as.vector(lim$low), as.vector(lim$high))
  dimnames(out) <- list(paste0(rep(parm, each = nrow(cf)), "[", seq_len(nrow(cf)), "]"),
                        pct)
  out
}

# Wald limits for a block of coefficients with their standard errors: kappa
# on the log scale, prop on the logit scale (a single component has p = 1
# exactly), the coordinates of mu symmetric.
vmf_wald_limits <- function(est, se, level) {
  z <- stats::qnorm((1 + level) / 2)
  term <- matrix(colnames(est), nrow(est), ncol(est), byrow = TRUE)
  one <- function(sgn) {
    out <- est + sgn * z * se
    k <- term == "kappa"
    out[k] <- exp(log(est[k]) + sgn * z * se[k] / est[k])
    p <- term == "prop" & est < 1
    out[p] <- stats::plogis(stats::qlogis(est[p]) +
                              sgn * z * se[p] / (est[p] * (1 - est[p])))
    out[term == "prop" & est >= 1] <- 1
    out
  }
  list(low = one(-1), high = one(1))
}
