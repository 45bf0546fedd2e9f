#' Fit a mixture of von Mises-Fisher distributions
#'
#' Maximum-likelihood fit of a mixture of `k` von Mises-Fisher components on
#' the unit sphere in \eqn{d \ge 2}{d >= 2} dimensions,
#' \deqn{f(x) = \sum_{j=1}^k p_j C_d(\kappa_j) \exp(\kappa_j \mu_j^T x),}{f(x)
#' = sum_j p_j C_d(kappa_j) exp(kappa_j mu_j' x),}
#' \eqn{C_d(\kappa) = \kappa^{d/2-1} / ((2\pi)^{d/2} I_{d/2-1}(\kappa))}{C_d(kappa)
#' = kappa^(d/2-1) / ((2 pi)^(d/2) I_(d/2-1)(kappa))}, by the EM algorithm
#' from several starts. The observations are the rows of `x`, unit vectors.
#'
#' **E-step.** One native pass over the rows per iteration, split across
#' `threads`: the inner products \eqn{x_i^T \mu_j}{x_i' mu_j} are taken for
#' a chunk of rows at a time, small enough that the chunk's `k` products per
#' row stay in the processor's first-level cache; each row's `k` weighted
#' log-densities are normalised by log-sum-exp (no posterior underflows,
#' whatever the concentrations), and only each component's total weight
#' \eqn{\sum w r}{sum w r}, its resultant \eqn{\sum w r x}{sum w r x} and
#' the log-likelihood are kept: no `n` by `k` matrix is formed. The sums are
#' taken over fixed blocks of rows, added in a fixed order, so a fit is
#' bit-for-bit the same for every thread count. Sparse rows (a `dgCMatrix`,
#' as tf-idf rows of a document-term matrix come) are read through their
#' stored entries: the matrix is transposed to row-compressed form once per
#' fit, never densified.
#'
#' **M-step.** \eqn{p_j = \sum w r_j / \sum w}{p_j = sum w r_j / sum w},
#' \eqn{\mu_j}{mu_j} the direction of the component's resultant and
#' \eqn{\kappa_j}{kappa_j} = [solve_kappa()]`(rbar, d)` of its mean
#' resultant length, capped at `control$kappa_max`.
#'
#' **Starts.** The first start (and every second one after it) is seeded
#' k-means++-style on the sphere: centres are drawn from the rows, each new
#' one with probability proportional to its weight times
#' \eqn{1 - \cos}{1 - cos} of the angle to the nearest centre chosen so far;
#' the others take `k` rows at random. The rows (at most 10,000 of them,
#' drawn with their weights) are assigned to the nearest centre and each
#' group's proportion, direction and concentration start the EM. Starts are
#' drawn with R's random number generator, so [set.seed()] makes a fit
#' reproducible. With several starts, each is run until its log-likelihood
#' changes by at most `control$tol_start` relative, and only the best is then
#' run on to full convergence; with more than `control$screen` rows (1e5 by
#' default) the starts run on a random sample of that many (drawn with the
#' weights), each screened optimum is scored by its log-likelihood on all the
#' rows, and the best is run on all of them (`screen = Inf` runs the starts on
#' all the rows). `fit$starts` lists every start's optimum.
#'
#' **Hard assignment.** With `hard = TRUE` each row goes wholly to its most
#' probable component (the classification EM of Banerjee et al., 2005): with
#' equal proportions and concentrations, spherical k-means. The reported
#' log-likelihood (and so the BIC) is still that of the mixture at the
#' final parameters.
#'
#' **Convergence** is declared when the log-likelihood changes by at most
#' `control$tol` relative and no parameter by more than `control$tol_par`
#' from one cycle to the next; `fit$iterations` counts the EM
#' iterations (M-steps) of the kept start (its screening and its
#' refinement). Reaching `control$maxit` gives a warning.
#'
#' **Acceleration.** The soft EM is accelerated by SQUAREM (Varadhan and
#' Roland, 2008), as in [vm_mix()]: each cycle takes two EM steps and
#' extrapolates from them (on the scale of the log proportions, the log
#' concentrations and the directions' coordinates, put back on the sphere);
#' the extrapolated point is kept only if its log-likelihood is not below
#' that of the second EM step, so the log-likelihood never decreases.
#' `fit$loglik_trace` holds the log-likelihood at the start and after each
#' cycle. Hard assignment, which does not ascend the likelihood, takes plain
#' steps.
#'
#' **Degenerate components.** The likelihood of a mixture is unbounded (a
#' component on a single row has \eqn{\kappa \to \infty}{kappa -> Inf}), so
#' the concentrations are capped at `control$kappa_max`, with a warning
#' naming the components held there. A component whose total weight falls
#' below `control$min_size` rows is dropped with a warning.
#'
#' **Choosing k.** With several values of `k`, each is fitted and the one
#' with the lowest BIC is returned; `fit$selection` holds the table. The
#' mixture has \eqn{k(d + 1) - 1}{k (d + 1) - 1} free parameters.
#'
#' Components are sorted by decreasing proportion.
#'
#' @param x A numeric matrix, or a sparse `dgCMatrix` of the Matrix package,
#'   with one unit vector per row (d >= 2 columns). Rows with missing values
#'   are dropped and counted (`fit$na.action`); rows that are not unit vectors
#'   to 1e-8, or are all zero, are an error.
#' @param k Number of components, a whole number from 1 to 512 (and at most
#'   the number of distinct rows), or a vector of them to choose among by BIC.
#' @param weights Optional frequency weights, one per row, finite and `>= 0`.
#' @param starts Number of starts, a whole number from 1 to 1000; or starting
#'   directions: a k by d matrix of unit vectors (one row per component), or
#'   a list of such matrices, one per start.
#' @param control A list of settings, any of: `maxit` (iteration cap per
#'   start, 500), `tol` (relative change of the log-likelihood, 1e-10),
#'   `tol_par` (change of the parameters, 1e-6), `tol_start` (relative change
#'   of the log-likelihood at which each of several starts stops before the
#'   best is refined, 1e-6), `screen` (above this many rows, several starts
#'   are screened on a sample of this size, 1e5; `Inf` for none),
#'   `kappa_max` (cap on the
#'   concentrations, 1e6), `min_size` (smallest total weight of a component,
#'   in rows, 1), `posterior` (keep the n by k matrix of posterior
#'   probabilities in the fit, `FALSE`), `accelerate` (SQUAREM, `TRUE`;
#'   `FALSE` for plain EM steps).
#' @param hard `TRUE` for hard assignments (spherical k-means); see above.
#' @param threads Number of threads for the E-step.
#' @return An object of class `vmf_mix`: a list with `prop`, `kappa` (one
#'   value per component), `mu` (the k by d matrix of mean directions),
#'   `coefficients` (a k by (d + 2) matrix with columns `prop`, `kappa` and
#'   the coordinates of `mu`), `loglik`, `df`, `nobs` (the sum of the
#'   weights), `d`, `k`, `k_requested`, `iterations`, `converged`, `starts`
#'   (each start's log-likelihood, iterations and convergence),
#'   `loglik_trace`, `capped`, `dropped`, `hard`, `selection` (with several
#'   `k`), `posterior` (if asked for), `x` and `weights` (the rows used),
#'   `na.action`, `control` and `call`. Methods: `print()`, `summary()`,
#'   `coef()`, `vcov()` and `confint()` (see [vcov.vmf_mix()]), `logLik()` (so `AIC()` and `BIC()` work), `nobs()`,
#'   `predict()`, `simulate()` (a list of `nsim` matrices of rows drawn from
#'   the fit, as many as the fitted rows), `plot()` (for d = 3), and
#'   `tidy()`/`glance()`.
#' @references A. Banerjee, I. S. Dhillon, J. Ghosh and S. Sra (2005).
#'   Clustering on the unit hypersphere using von Mises-Fisher
#'   distributions. \emph{Journal of Machine Learning Research} \bold{6},
#'   1345--1382.
#'
#'   R. Varadhan and C. Roland (2008). Simple and globally convergent
#'   methods for accelerating the convergence of any EM algorithm.
#'   \emph{Scandinavian Journal of Statistics} \bold{35}, 335--353.
#' @seealso [predict.vmf_mix()], [plot.vmf_mix()], [vm_mix()] for angles.
#' @examples
#' set.seed(1)
#' # Two groups of directions in 3-D, about the z and the x axis.
#' z <- matrix(rnorm(600), ncol = 3) * 0.2
#' z[1:100, 3] <- z[1:100, 3] + 1
#' z[101:200, 1] <- z[101:200, 1] + 1
#' x <- z / sqrt(rowSums(z^2))
#' fit <- vmf_mix(x, k = 2, starts = 3, threads = 2)
#' fit
#' summary(fit)
#' table(predict(fit, type = "class"))
#' # Choose the number of components by BIC.
#' vmf_mix(x, k = 1:3, starts = 2)$selection
#' @export
vmf_mix <- function(x, k = 2, weights = NULL, starts = 10L, control = list(),
                    hard = FALSE, threads = getOption("vanomir.threads", 1L)) {
  cl <- match.call()
  call <- sys.call()
  threads <- check_threads(threads)
  inp <- vmf_input(x, weights, "x", threads, call)
  x <- inp$x
  w <- inp$weights
  d <- ncol(x)
  given <- vmf_check_starts(starts, d, call)
  if (is.null(given)) {
    ks <- vmf_check_components(k, call)
    starts <- check_start_count(starts, call)
  } else {
    ks <- vmf_check_components(nrow(given[[1L]]), call)
    starts <- length(given)
  }
  check_true_false(hard, "hard", call)
  ctrl <- vmf_mix_control(control, call)
  distinct <- count_distinct_rows(x, max(ks))
  if (max(ks) > distinct) {
    arg_error(sprintf(
      "'k' must not exceed the number of distinct rows of 'x' (%d), not %d",
      distinct, max(ks)), call)
  }
  rows <- vmf_rows(x)
  # Only the ratios of the weights matter: scaled so that the lightest row
  # counts 1, then the log-likelihood and nobs scaled back.
  scale <- if (is.null(w)) 1 else min(w)
  ws <- if (!is.null(w)) w / scale
  total <- if (is.null(w)) nrow(x) else sum(ws)
  fits <- lapply(ks, function(kk) {
    vmf_fit_k(x, rows, ws, total, kk, if (kk == 1L && is.null(given)) 1L else starts,
              ctrl, hard, threads, given, call)
  })
  for (i in seq_along(fits)) {
    fits[[i]]$loglik <- fits[[i]]$loglik * scale
    fits[[i]]$starts$loglik <- fits[[i]]$starts$loglik * scale
    fits[[i]]$nobs <- total * scale
  }
  fit <- fits[[1L]]
  if (length(ks) > 1L) {
    sel <- data.frame(
      k = ks, k_fitted = vapply(fits, function(f) f$k, 1L),
      logLik = vapply(fits, function(f) f$loglik, 1),
      df = vapply(fits, function(f) f$df, 1))
    sel$AIC <- aic(sel$logLik, sel$df)
    sel$BIC <- bic(sel$logLik, sel$df, fit$nobs)
    best <- which.min(sel$BIC)
    sel$chosen <- seq_along(ks) == best
    fit <- fits[[best]]
    fit$selection <- sel
  }
  if (length(fit$capped)) {
    warning(simpleWarning(sprintf(
      "component%s %s held at the concentration cap (control$kappa_max = %s): a component on (nearly) one direction",
      if (length(fit$capped) == 1L) "" else "s",
      paste(fit$capped, collapse = ", "), format(ctrl$kappa_max)), call))
  }
  if (fit$dropped > 0L) {
    warning(simpleWarning(sprintf(
      "%d component%s dropped: total weight below control$min_size", fit$dropped,
      if (fit$dropped == 1L) "" else "s"), call))
  }
  if (!fit$converged) {
    warning(simpleWarning(sprintf(
      "the EM did not converge in control$maxit = %d iterations", ctrl$maxit),
      call))
  }
  if (ctrl$posterior) {
    fit$posterior <- vmf_estep(rows, NULL, fit, hard, threads, posterior = TRUE)
  }
  fit$x <- x
  fit$weights <- w
  fit$na.action <- inp$omitted
  fit$control <- ctrl
  fit$call <- cl
  fit
}

# Fits k components from `starts` starts (or the given ones) and keeps the
# best. With several starts each is run to the looser control$tol_start and
# the best is then run on to full convergence; on more than control$screen
# rows the starts run on a sample of that many (drawn with the weights),
# each screened optimum is scored by its log-likelihood on all the rows, and
# the best is run on all of them.
vmf_fit_k <- function(x, rows, w, total, k, starts, ctrl, hard, threads, given,
                      call) {
  d <- ncol(x)
  n <- nrow(x)
  screen <- starts > 1L && n > ctrl$screen
  sx <- x
  srows <- rows
  sw <- w
  stotal <- total
  if (screen) {
    sub <- sample.int(n, ctrl$screen, prob = w)
    sx <- x[sub, , drop = FALSE]
    srows <- vmf_rows(sx)
    sw <- NULL
    stotal <- length(sub)
  }
  runs <- vector("list", starts)
  for (s in seq_len(starts)) {
    st <- if (!is.null(given)) {
      vmf_given_start(srows, sw, stotal, given[[s]], ctrl, threads)
    } else {
      vmf_start(sx, sw, k, plusplus = s %% 2L == 1L, ctrl)
    }
    runs[[s]] <- if (starts > 1L) {
      vmf_em(srows, sw, stotal, 1, st, ctrl, hard, threads,
             tol = max(ctrl$tol, ctrl$tol_start), tol_par = Inf)
    } else {
      vmf_em(rows, w, total, 1, st, ctrl, hard, threads)
    }
    if (screen && is.finite(runs[[s]]$loglik)) {
      runs[[s]]$loglik <- vmf_estep(rows, w, runs[[s]]$par, hard, threads)$loglik
    }
  }
  lls <- vapply(runs, function(r) r$loglik, 1)
  # A start whose log-likelihood became non-finite is abandoned.
  if (all(!is.finite(lls))) {
    stop(simpleError(
      "every start's log-likelihood became non-finite: no fit", call))
  }
  best <- which.max(lls)
  r <- runs[[best]]
  if (starts > 1L) {
    more <- vmf_em(rows, w, total, 1, r$par, ctrl, hard, threads)
    if (is.finite(more$loglik)) {
      more$iterations <- more$iterations + r$iterations
      more$dropped <- more$dropped + r$dropped
      r <- more
      lls[best] <- r$loglik
    }
  }
  its <- vapply(runs, function(r) r$iterations, 1L)
  conv <- vapply(runs, function(r) r$converged, TRUE)
  its[best] <- r$iterations
  conv[best] <- r$converged
  par <- r$par
  ord <- order(-par$prop)
  par <- list(prop = par$prop[ord], mu = par$mu[ord, , drop = FALSE],
              kappa = par$kappa[ord])
  kk <- length(par$prop)
  cn <- colnames(x)
  if (is.null(cn)) cn <- paste0("mu", seq_len(d))
  colnames(par$mu) <- cn
  cf <- cbind(prop = par$prop, kappa = par$kappa, par$mu)
  rownames(cf) <- rownames(par$mu) <- seq_len(kk)
  structure(list(
    prop = par$prop, kappa = par$kappa, mu = par$mu, coefficients = cf,
    loglik = r$loglik, df = kk * (d + 1) - 1, d = d, k = kk, k_requested = k,
    iterations = r$iterations, converged = r$converged,
    starts = data.frame(start = seq_len(starts), loglik = lls,
                        iterations = its, converged = conv),
    loglik_trace = r$trace, capped = which(par$kappa >= ctrl$kappa_max),
    dropped = k - kk, hard = hard), class = "vmf_mix")
}

# From given directions: one E-step with equal proportions and a common
# concentration d (a moderate spread in any dimension) gives the start's
# proportions and concentrations.
vmf_given_start <- function(rows, w, total, mu, ctrl, threads) {
  k <- nrow(mu)
  d <- ncol(mu)
  par <- list(prop = rep(1 / k, k), mu = mu, kappa = rep(d, k))
  st <- vmf_estep(rows, w, par, FALSE, threads)
  new <- vmf_mstep(st, total, d, ctrl)
  new$mu <- mu
  new$prop <- pmax(new$prop, 1e-3) / sum(pmax(new$prop, 1e-3))
  new$kappa[!is.finite(new$kappa) | new$kappa <= 0] <- d
  new
}

vmf_check_components <- function(k, call) {
  ok <- is_numberish(k) && !is.logical(k) && length(k) >= 1L && !anyNA(k) &&
    all(is.finite(k)) && all(k == round(k)) && all(k >= 1) && all(k <= 512)
  if (!ok) {
    arg_error(sprintf("'k' must be whole numbers from 1 to 512, not %s",
                      if (is_numberish(k)) show_values(k) else describe_type(k)),
              call)
  }
  sort(unique(as.integer(k)))
}

# Starting directions: NULL for a count, or a list of k x d matrices of unit
# vectors.
vmf_check_starts <- function(starts, d, call) {
  if (is.matrix(starts)) starts <- list(starts)
  if (!is.list(starts)) return(NULL)
  if (!length(starts)) arg_error("'starts' must not be an empty list", call)
  k <- NULL
  lapply(starts, function(m) {
    ok <- is.matrix(m) && is_numberish(m) && ncol(m) == d && all(is.finite(m)) &&
      all(abs(sqrt(rowSums(m^2)) - 1) <= 1e-8) && nrow(m) >= 1L
    if (!ok) {
      arg_error(sprintf(
        "'starts' must be a k by %d matrix of unit vectors (one row per component), or a list of them",
        d), call)
    }
    if (is.null(k)) k <<- nrow(m)
    if (nrow(m) != k) arg_error("'starts' must all have the same number of rows",
                                call)
    storage.mode(m) <- "double"
    m
  })
}

vmf_mix_control <- function(control, call) {
  defaults <- list(maxit = 500L, tol = 1e-10, tol_par = 1e-6, tol_start = 1e-6,
                   screen = 1e5, kappa_max = 1e6, min_size = 1, posterior = FALSE,
                   accelerate = TRUE)
  if (!is.list(control)) arg_error("'control' must be a list", call)
  if (length(control) && (is.null(names(control)) || any(!nzchar(names(control))))) {
    arg_error("'control' must be a named list", call)
  }
  extra <- setdiff(names(control), names(defaults))
  if (length(extra)) {
    arg_error(sprintf("'control' has unknown settings: %s",
                      paste(extra, collapse = ", ")), call)
  }
  ctrl <- utils::modifyList(defaults, control)
  ctrl$maxit <- check_whole(ctrl$maxit, "control$maxit", 1L, call)
  if (!identical(ctrl$screen, Inf)) {
    ctrl$screen <- check_whole(ctrl$screen, "control$screen", 100L, call)
  }
  for (nm in c("tol", "tol_par", "tol_start", "kappa_max", "min_size")) {
    check_number(ctrl[[nm]], paste0("control$", nm), lower = 0, call = call)
  }
  if (ctrl$kappa_max <= 0) arg_error("'control$kappa_max' must be > 0", call)
  check_true_false(ctrl$posterior, "control$posterior", call)
  check_true_false(ctrl$accelerate, "control$accelerate", call)
  ctrl
}
