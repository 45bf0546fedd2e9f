#' Von Mises regression
#'
#' Fits a circular response on covariates: angle \eqn{y_i}{y_i} is von Mises
#' with mean direction \eqn{\mu_i = \mu_0 + 2\arctan(x_i^T\beta)}{mu_i = mu0
#' + 2 atan(x_i' beta)} (Fisher and Lee's 1992 link; the covariates of
#' `formula` without an intercept, \eqn{\mu_0}{mu0} taking its place) and
#' concentration \eqn{\log\kappa_i = z_i^T\gamma}{log kappa_i = z_i' gamma}
#' (the model `kappa`, with an intercept; `kappa = ~ 1` is one common
#' concentration).
#'
#' The fit is by maximum likelihood: Newton steps with a backtracking line
#' search, or Fisher-scoring steps where the observed information is not
#' positive definite, from several starts, keeping the best. Each iteration
#' makes one native pass over the data that sums the log-likelihood, its
#' score and its observed and expected information (threaded, in fixed
#' blocks added in order, so the fit is identical for every thread count);
#' the normalising constant \eqn{\log I_0(\kappa_i)}{log I0(kappa_i)} is
#' exact over the whole range of concentrations (power series, then Hankel's
#' expansion). The likelihood in \eqn{\beta}{beta} is often multimodal, and
#' \eqn{|\beta| \to \infty}{|beta| -> Inf} is a known degenerate solution
#' where \eqn{\mu_i}{mu_i} is \eqn{\mu_0 + \pi}{mu0 + pi} wherever
#' \eqn{x_i^T\beta}{x_i' beta} is not near 0 (the median \eqn{|x_i^T\beta|}{|x_i'
#' beta|} above 20, where the means are within 0.1 of it, flags it): a fit that runs off there gives a warning, as does one that does not
#' converge. Every start takes three Newton steps and the three best go on
#' to convergence; `optima` records the log-likelihood each start reached
#' and whether it converged.
#' With more than 5,000 observations the starts are first run on an evenly
#' spaced subsample, and the best of them is then refined on all the data.
#'
#' Covariates that are constant or collinear (with each other or, in the
#' mean model, with the location \eqn{\mu_0}{mu0}) are an error that names
#' them, rather than `NA` coefficients: drop them and refit. Factors and
#' interactions are expanded by [stats::model.matrix()]; levels absent from
#' the data are dropped.
#'
#' A model without covariates is the von Mises fit of [vm_fit()]: the same
#' estimates, log-likelihood and standard errors (those of
#' `kappa:(Intercept)` being those of \eqn{\log\kappa}{log kappa}, the
#' standard error of \eqn{\kappa}{kappa} divided by \eqn{\kappa}{kappa}).
#'
#' @param formula The response angle on the covariates of the mean, such as
#'   `y ~ x1 + x2` (an intercept is dropped: \eqn{\mu_0}{mu0} is it).
#' @param data A data frame holding the variables.
#' @param kappa A one-sided formula for \eqn{\log\kappa}{log kappa}, such as
#'   `~ z` (with an intercept).
#' @param weights Optional frequency weights (finite, \eqn{\ge 0}{>= 0}),
#'   evaluated in `data`.
#' @param units Units of the response, as in [vm_fit()]; a `circular`
#'   response is read in its own conventions.
#' @param subset An optional subset of the rows, as in [stats::lm()].
#' @param na.action What to do with missing values, as in [stats::lm()]
#'   (default [stats::na.omit()]).
#' @param start Optional starting values \eqn{(\mu_0, \beta, \gamma)}{(mu0,
#'   beta, gamma)} (\eqn{\mu_0}{mu0} in the response's units), tried
#'   besides the package's own starts.
#' @param control A list: `maxit` (Newton iterations per start, 100), `tol`
#'   (on the Newton decrement, in log-likelihood units, 1e-10), `starts`
#'   (the number of starts, 10) and `subsample` (5000, see Details).
#' @param threads Threads of the native pass.
#' @return An object of class `vm_reg`: a list with `coefficients`,
#'   `vcov` (the inverse observed information), `loglik`, `nobs`, `df`,
#'   `converged`, `iterations`, `degenerate`, `optima` (a data frame of the
#'   starts' log-likelihoods), `score` (the gradient at the estimate), and
#'   what the methods need. Methods: `print()`, `summary()`, `coef()`,
#'   `vcov()`, `logLik()` (so `AIC()` and `BIC()` work), `nobs()`,
#'   `predict()`, `fitted()`, `residuals()`, `anova()`, `confint()`,
#'   `simulate()`, `plot()`, and `tidy()`, `glance()` and `augment()`.
#' @section Units: `mu0`, fitted and predicted means are in the response's
#'   units and conventions; the link \eqn{2\arctan}{2 atan} is in radians of
#'   the response's angle (for a clockwise response \eqn{\beta}{beta} is
#'   that of the clockwise angle); residuals are signed circular
#'   differences in its units.
#' @references Fisher, N. I. and Lee, A. J. (1992). Regression models for
#'   an angular response. \emph{Biometrics} 48, 665--677.
#' @examples
#' set.seed(1)
#' d <- data.frame(x = rnorm(200), z = rnorm(200))
#' d$y <- (1 + 2 * atan(0.8 * d$x) + rvm(200, 0, exp(1 + 0.5 * d$z))) %% (2 * pi)
#' fit <- vm_reg(y ~ x, d, kappa = ~ z, threads = 2)
#' fit
#' summary(fit)
#' predict(fit, data.frame(x = c(-1, 0, 1), z = 0), se.fit = TRUE)
#' anova(vm_reg(y ~ x, d), fit)
#' @export
vm_reg <- function(formula, data, kappa = ~ 1, weights, units =
                     c("radians", "degrees", "hours"), subset,
                   na.action = stats::na.omit, start = NULL, control = list(),
                   threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  cl <- match.call()
  if (!inherits(formula, "formula") || length(formula) != 3L) {
    arg_error("'formula' must be a two-sided formula, such as y ~ x", call)
  }
  if (!inherits(kappa, "formula") || length(kappa) != 2L) {
    arg_error("'kappa' must be a one-sided formula, such as ~ z", call)
  }
  threads <- check_threads(threads, call)
  ctrl <- reg_control(control, call)
  if (missing(data)) data <- environment(formula)
  # One model frame over both formulas, so that missing values anywhere
  # drop the whole observation.
  both <- formula
  both[[3L]] <- substitute(a + b, list(a = formula[[3L]], b = kappa[[2L]]))
  mf <- cl[c(1L, match(c("data", "subset", "weights"), names(cl), 0L))]
  mf$formula <- both
  na.action <- check_na_action(na.action, parent.frame(), call)
  # The frame is built keeping missing values, and na.action applied only
  # when there are some: na.omit() copies the whole frame even when it drops
  # nothing.
  mf$na.action <- stats::na.pass
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  yfull <- eval(formula[[2L]], if (is.data.frame(data)) data else NULL,
                environment(formula))
  ang <- angles_in(yfull, units, missing(units), warn = TRUE, name = "y",
                   call = call)
  mf <- eval(mf, parent.frame())
  if (any(vapply(mf, anyNA, TRUE))) {
    tt <- attr(mf, "terms")
    mf <- na.action(mf)
    if (any(vapply(mf, anyNA, TRUE))) {
      arg_error("the model's variables have missing values that 'na.action' did not remove",
                call)
    }
    # Levels seen only in the dropped rows go too.
    for (v in names(mf)) if (is.factor(mf[[v]])) mf[[v]] <- droplevels(mf[[v]])
    attr(mf, "terms") <- tt
  }
  conv <- ang$conv
  # The response column as it is: model.response() would name a long
  # vector by the row names.
  yr <- mf[[1L]]
  if (is.logical(yr) || !is.numeric(yr) || !is.null(dim(yr)) && NCOL(yr) > 1L) {
    arg_error("the response must be a numeric vector of angles", call)
  }
  y <- to_internal(unclass(yr), conv)
  if (any(!is.finite(y))) infinite_error("y", call)
  w <- stats::model.weights(mf)
  if (!is.null(w)) w <- check_weights(w, length(y), call = call)
  mterms <- stats::terms(formula, data = data)
  kterms <- stats::terms(kappa, data = data)
  X <- mean_design(mterms, mf)
  Z <- stats::model.matrix(kterms, mf)
  if (!"(Intercept)" %in% colnames(Z)) {
    arg_error("'kappa' must keep its intercept (log kappa = z' gamma with a constant)",
              call)
  }
  check_designs(X, Z, call)
  if (!is.double(X)) storage.mode(X) <- "double"
  if (!is.double(Z)) storage.mode(Z) <- "double"
  n <- if (is.null(w)) length(y) else sum(w > 0)
  P <- 1L + ncol(X) + ncol(Z)
  if (n <= P) {
    arg_error(sprintf(
      "the model has %d parameters but only %d angles: it needs more angles than parameters",
      P, n), call)
  }
  names_theta <- c("mu0", colnames(X), paste0("kappa:", colnames(Z)))
  if (!is.null(start)) {
    if (!is.numeric(start) || length(start) != P || any(!is.finite(start))) {
      arg_error(sprintf("'start' must hold %d finite values (%s)", P,
                        paste(names_theta, collapse = ", ")), call)
    }
    start <- as.double(start)
    start[1L] <- to_internal(start[1L], conv)
    if (conv$rotation == "clock" && ncol(X)) {
      start[1L + seq_len(ncol(X))] <- -start[1L + seq_len(ncol(X))]
    }
  }
  res <- reg_fit(y, w, X, Z, start, ctrl, threads)
  if (!is.finite(res$loglik)) {
    arg_error("no start reached a finite log-likelihood", call)
  }
  if (!res$converged) {
    warning(simpleWarning(sprintf(
      "the fit did not converge in %d iterations (Newton decrement %.3g)",
      ctrl$maxit, res$decrement), call = call))
  }
  if (res$degenerate) {
    warning(simpleWarning(paste0(
      "the fit runs off to the degenerate solution |beta| -> Inf, where the ",
      "mean direction is mu0 + pi wherever x'beta is not near 0 and swings ",
      "once round the circle where it crosses 0"),
      call = call))
  }
  theta <- res$theta
  names(theta) <- names_theta
  vc <- reg_vcov(res$pass, call)
  dimnames(vc) <- list(names_theta, names_theta)
  out <- list(theta = theta, vcov_internal = vc, loglik_internal = res$loglik,
              score = stats::setNames(res$pass$score, names_theta),
              converged = res$converged, iterations = res$iterations,
              degenerate = res$degenerate, optima = res$optima,
              nobs = if (is.null(w)) length(y) else sum(w), df = P,
              y = y, weights = w, x = X, z = Z,
              terms = list(mean = mterms, kappa = kterms),
              xlevels = stats::.getXlevels(stats::terms(mf), mf),
              contrasts = list(mean = attr(X, "contrasts"),
                               kappa = attr(Z, "contrasts")),
              na.action = attr(mf, "na.action"), model = mf, conventions = conv,
              call = cl, formula = formula, kappa_formula = kappa,
              threads = threads, control = ctrl)
  class(out) <- "vm_reg"
  reg_in_units(out)
}

reg_control <- function(control, call) {
  if (!is.list(control)) arg_error("'control' must be a list", call)
  known <- c("maxit", "tol", "starts", "subsample")
  bad <- setdiff(names(control), known)
  if (length(bad)) {
    arg_error(sprintf("'control' has unknown entries: %s (known: %s)",
                      paste(bad, collapse = ", "), paste(known, collapse = ", ")),
              call)
  }
  ctrl <- list(maxit = 100L, tol = 1e-10, starts = 10L, subsample = 5000L)
  ctrl[names(control)] <- control
  check_whole(ctrl$maxit, "control$maxit", 1L, call)
  check_number(ctrl$tol, "control$tol", 0, call)
  check_whole(ctrl$starts, "control$starts", 1L, call)
  check_whole(ctrl$subsample, "control$subsample", 100L, call)
  ctrl
}

# The mean model's design without its intercept (mu0 takes its place); with
# factors, their contrasts are those of a model with an intercept.
mean_design <- function(tt, mf) {
  # With numeric covariates only, the design without an intercept has the
  # same columns and is built directly: dropping the column afterwards
  # copies the whole matrix.
  vars <- all.vars(stats::delete.response(tt))
  cls <- attr(stats::terms(mf), "dataClasses")[vars]
  if (attr(tt, "intercept") == 1L && !anyNA(cls) &&
      all(cls == "numeric" | startsWith(cls, "nmatrix"))) {
    attr(tt, "intercept") <- 0L
    return(stats::model.matrix(tt, mf))
  }
  X <- stats::model.matrix(tt, mf)
  keep <- colnames(X) != "(Intercept)"
  ctr <- attr(X, "contrasts")
  X <- X[, keep, drop = FALSE]
  attr(X, "contrasts") <- ctr
  X
}

# Constant and collinear columns are refused by name: the location mu0
# plays the part of an intercept in the mean model.
check_designs <- function(X, Z, call) {
  # One cross-product and one column sum per design serve every check: the
  # spread of each column for constants, the rank of the Gram matrix for
  # collinearity, and its diagonal for values that are not finite.
  grams <- lapply(list(X, Z), function(M) {
    if (!ncol(M)) return(NULL)
    list(G = crossprod(M), cs = colSums(M))
  })
  for (k in 1:2) {
    M <- list(X, Z)[[k]]
    g <- grams[[k]]
    # A non-finite entry makes its column's sum of squares non-finite; so
    # can an overflow, which min() and max() then tell apart.
    if (!is.null(g) && nrow(M) && !all(is.finite(diag(g$G))) &&
        (!is.finite(min(M)) || !is.finite(max(M)))) {
      arg_error(sprintf("the %s model's covariates must be finite",
                        c("mean", "kappa")[k]), call)
    }
  }
  # The rank from the Gram matrix of the columns scaled to unit length (a
  # p x p problem, not an n x p one): a column that the others reproduce to
  # about 1e-5 of its length counts as collinear.
  bad_cols <- function(M, g, with_mu0) {
    if (is.null(g)) return(character(0))
    G <- g$G
    if (with_mu0) {
      cs <- g$cs
      G <- rbind(c(nrow(M), cs), cbind(cs, G))
      dimnames(G) <- list(c("(Intercept)", colnames(M)), c("(Intercept)", colnames(M)))
    }
    s <- sqrt(diag(G))
    s[!(s > 0) | !is.finite(s)] <- 1
    G <- G / outer(s, s)
    if (any(!is.finite(G))) return(character(0))
    q <- qr(G, tol = 1e-10)
    if (q$rank == ncol(G)) return(character(0))
    colnames(G)[q$pivot[seq.int(q$rank + 1L, ncol(G))]]
  }
  # Constant columns: only those whose spread from the Gram matrix is
  # negligible are read again (a column copy each).
  constant <- function(M, g) {
    if (is.null(g) || !nrow(M)) return(character(0))
    n <- nrow(M)
    ms <- g$cs / n
    ss <- diag(g$G) / n
    # The intercept of 'kappa' is constant by design: not read again.
    maybe <- which(!(ss - ms^2 > 1e-8 * ss) & colnames(M) != "(Intercept)")
    same <- vapply(maybe, function(j) {
      v <- M[, j]
      min(v) == max(v)
    }, TRUE)
    colnames(M)[maybe[same]]
  }
  kc <- constant(Z, grams[[2L]])
  mc <- constant(X, grams[[1L]])
  if (length(mc) || length(kc)) {
    arg_error(sprintf(
      "constant covariates cannot be told from %s: %s",
      if (length(mc)) "mu0 in the mean model" else "the intercept of 'kappa'",
      paste(c(mc, if (length(kc)) paste0("kappa:", kc)), collapse = ", ")), call)
  }
  # The mean model with mu0's column, whose Gram matrix needs no copy of X.
  mb <- bad_cols(X, grams[[1L]], TRUE)
  kb <- bad_cols(Z, grams[[2L]], FALSE)
  if (length(mb) || length(kb)) {
    arg_error(sprintf(
      "collinear covariates (drop them and refit): %s",
      paste(c(mb, if (length(kb)) paste0("kappa:", kb)), collapse = ", ")), call)
  }
}

# ---------------------------------------------------------------------------
# The optimiser, in the internal frame (radians, counter-clockwise).

reg_pass <- function(y, w, X, Z, theta, all, threads) {
  native_vm_reg(y, w, X, Z, theta, all, threads)
}

# mu0 that maximises the likelihood for given beta and a common kappa.
reg_best_mu0 <- function(y, w, X, beta) {
  r <- y - if (length(beta)) 2 * atan(drop(X %*% beta)) else 0
  ww <- if (is.null(w)) 1 else w
  atan2(sum(ww * sin(r)), sum(ww * cos(r)))
}

reg_kappa_start <- function(y, w, X, beta, mu0) {
  r <- y - mu0 - if (length(beta)) 2 * atan(drop(X %*% beta)) else 0
  ww <- if (is.null(w)) rep(1, length(y)) else w
  rbar <- sum(ww * cos(r)) / sum(ww)
  log(max(solve_kappa(min(max(rbar, 1e-3), 1 - 1e-12)), 1e-3))
}

# The starts: beta = 0, the mean at a common kappa; one-covariate slopes of
# either sign scaled by the covariate's spread; then random slopes.
reg_starts <- function(y, w, X, Z, start, nstart) {
  p <- ncol(X)
  q <- ncol(Z)
  make <- function(beta) {
    mu0 <- reg_best_mu0(y, w, X, beta)
    g <- c(reg_kappa_start(y, w, X, beta, mu0), rep(0, q - 1L))
    c(mu0, beta, g)
  }
  out <- list()
  if (!is.null(start)) out[[1L]] <- start
  out[[length(out) + 1L]] <- make(rep(0, p))
  if (p > 0L) {
    s <- apply(X, 2L, stats::sd)
    s[!(s > 0)] <- 1
    cand <- list()
    for (j in seq_len(p)) {
      for (sg in c(1, -1)) {
        b <- rep(0, p)
        b[j] <- sg * 0.5 / s[j]
        cand[[length(cand) + 1L]] <- b
      }
    }
    # Random slopes from a fixed stream, so that the fit does not touch the
    # caller's random numbers.
    extra <- max(0L, nstart - length(out) - length(cand))
    if (extra > 0L) {
      u <- sin(seq_len(extra * p) * 12.9898) * 43758.5453
      u <- (u - floor(u)) * 2 - 1
      for (k in seq_len(extra)) {
        cand[[length(cand) + 1L]] <- u[(k - 1L) * p + seq_len(p)] * 2 / s
      }
    }
    keep <- seq_len(max(0L, min(length(cand), nstart - length(out))))
    out <- c(out, lapply(cand[keep], make))
  }
  out
}

# Newton's method with a backtracking line search from theta; the step
# solves the observed information where it is positive definite, else the
# expected one (Fisher scoring).
reg_newton <- function(y, w, X, Z, theta, ctrl, threads) {
  pass <- reg_pass(y, w, X, Z, theta, TRUE, threads)
  ll <- pass$loglik
  dec <- Inf
  it <- 0L
  converged <- FALSE
  if (!is.finite(ll)) {
    return(list(theta = theta, loglik = ll, pass = pass, converged = FALSE,
                iterations = 0L, decrement = NA_real_))
  }
  while (it < ctrl$maxit) {
    it <- it + 1L
    U <- pass$score
    if (any(!is.finite(U))) break
    step <- newton_step(-pass$hessian, U)
    if (is.null(step)) step <- newton_step(pass$information, U)
    if (is.null(step)) break
    dec <- sum(U * step) / 2
    if (!is.finite(dec)) break
    if (dec < ctrl$tol) {
      converged <- TRUE
      break
    }
    # The full step is tried with the whole pass (near the optimum it is
    # taken, and its score and informations serve the next iteration);
    # shorter ones with the log-likelihood alone.
    t <- 1
    accepted <- FALSE
    cand <- theta + step
    full <- reg_pass(y, w, X, Z, cand, TRUE, threads)
    if (is.finite(full$loglik) && full$loglik >= ll) {
      accepted <- TRUE
    } else {
      full <- NULL
      for (h in 1:40) {
        t <- t / 2
        cand <- theta + t * step
        llc <- reg_pass(y, w, X, Z, cand, FALSE, threads)
        if (is.finite(llc) && llc >= ll) {
          accepted <- TRUE
          break
        }
      }
    }
    if (!accepted) {
      # No step gains at the resolution of the sums: the optimum, if the
      # score is already negligible.
      converged <- dec < max(ctrl$tol, 1e-7)
      break
    }
    theta <- cand
    pass <- if (is.null(full)) reg_pass(y, w, X, Z, theta, TRUE, threads) else full
    if (!is.finite(pass$loglik)) break
    gain <- pass$loglik - ll
    ll <- pass$loglik
    if (gain == 0 && dec < 1e-6) {
      converged <- TRUE
      break
    }
  }
  list(theta = theta, loglik = ll, pass = pass,
       converged = converged && is.finite(ll) && all(is.finite(theta)),
       iterations = it, decrement = dec)
}

newton_step <- function(A, U) {
  if (any(!is.finite(A))) return(NULL)
  ch <- tryCatch(chol(A), error = function(e) NULL)
  if (is.null(ch)) return(NULL)
  s <- backsolve(ch, backsolve(ch, U, transpose = TRUE))
  if (any(!is.finite(s))) NULL else s
}

reg_fit <- function(y, w, X, Z, start, ctrl, threads) {
  n <- length(y)
  sub <- n > ctrl$subsample
  idx <- if (sub) unique(round(seq(1, n, length.out = ctrl$subsample)))
         else NULL
  ys <- if (sub) y[idx] else y
  ws <- if (sub && !is.null(w)) w[idx] else w
  Xs <- if (sub) X[idx, , drop = FALSE] else X
  Zs <- if (sub) Z[idx, , drop = FALSE] else Z
  starts <- reg_starts(ys, ws, Xs, Zs, start, ctrl$starts)
  # On a subsample the starts only pick the basin that the whole data then
  # refine: a looser tolerance, and at most 4 threads (their passes are the
  # serial share of a large fit, but past 4 a team's barriers weigh on
  # passes this short, the more so on a busy machine).
  sctrl <- if (sub) replace(ctrl, "tol", max(ctrl$tol, 1e-6)) else ctrl
  sthreads <- if (sub) min(threads, 4L) else threads
  # Many starts: each takes a few steps, and only the best few go on to
  # convergence.
  if (length(starts) > 3L) {
    pre <- lapply(starts, function(s) {
      reg_newton(ys, ws, Xs, Zs, s, replace(sctrl, "maxit", 3L), sthreads)
    })
    pl <- vapply(pre, `[[`, 0, "loglik")
    lead <- order(replace(pl, !is.finite(pl), -Inf), decreasing = TRUE)[1:3]
    fits <- pre
    fits[lead] <- lapply(pre[lead], function(f) {
      reg_newton(ys, ws, Xs, Zs, f$theta, sctrl, sthreads)
    })
  } else {
    fits <- lapply(starts, function(s) reg_newton(ys, ws, Xs, Zs, s, sctrl, sthreads))
  }
  lls <- vapply(fits, `[[`, 0, "loglik")
  conv <- vapply(fits, `[[`, TRUE, "converged")
  ok <- is.finite(lls)
  best <- if (any(ok)) which.max(replace(lls, !ok, -Inf)) else 1L
  res <- fits[[best]]
  if (sub && is.finite(res$loglik)) {
    res <- reg_newton(y, w, X, Z, res$theta, ctrl, threads)
  }
  res$optima <- data.frame(start = seq_along(fits), loglik = lls,
                           converged = conv, subsample = sub)
  # The degenerate solution from the subsample, confirmed on all the data
  # only when the subsample comes anywhere near it.
  far <- function(M) {
    mean(abs(drop(M %*% res$theta[1L + seq_len(ncol(X))])) > 20)
  }
  res$degenerate <- ncol(X) > 0L && all(is.finite(res$theta)) &&
    (!sub || far(Xs) > 0.3) && far(X) > 0.5
  res
}

# The inverse observed information; the expected one where the observed is
# not positive definite (far from the optimum).
reg_vcov <- function(pass, call) {
  inv <- function(A) {
    ch <- tryCatch(chol(A), error = function(e) NULL)
    if (is.null(ch)) NULL else chol2inv(ch)
  }
  v <- if (all(is.finite(pass$hessian))) inv(-pass$hessian) else NULL
  if (is.null(v) && all(is.finite(pass$information))) v <- inv(pass$information)
  if (is.null(v)) v <- matrix(NA_real_, length(pass$score), length(pass$score))
  v
}

# The internal fit in the response's units: mu0 and its row and column of
# vcov, the sign of beta for a clockwise response, and the per-unit density.
reg_in_units <- function(fit) {
  conv <- fit$conventions
  s <- unit_scale(conv)
  p <- ncol(fit$x)
  cf <- fit$theta
  vc <- fit$vcov_internal
  sc <- fit$score
  flip <- if (conv$rotation == "clock") -1 else 1
  cf[[1L]] <- direction_out(cf[[1L]], conv)
  # d(user) / d(internal) for each coefficient.
  m <- c(flip / s, rep(flip, p), rep(1, ncol(fit$z)))
  vc <- vc * outer(m, m)
  sc <- sc / m
  n <- if (is.null(fit$weights)) length(fit$y) else sum(fit$weights)
  cf[1L + seq_len(p)] <- flip * cf[1L + seq_len(p)]
  fit$coefficients <- cf
  fit$vcov <- vc
  fit$score <- sc
  fit$loglik <- fit$loglik_internal + n * log(s)
  fit
}
