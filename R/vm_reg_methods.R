# Accessors, printing, inference and prediction for a vm_reg fit.

#' Methods for von Mises regression fits
#'
#' @param object,x A [vm_reg()] fit.
#' @param newdata A data frame of covariates; the fitted data when missing.
#' @param type `"mean"` (the mean direction, in the response's units) or
#'   `"kappa"` (the concentration).
#' @param se.fit If `TRUE`, also the delta-method standard errors.
#' @param parm Parameters (names or indices); all by default.
#' @param level Confidence level.
#' @param method `"profile"` (profile-likelihood intervals, the other
#'   parameters maximised at each value; a limit is infinite where the
#'   profile does not fall to the cut within about 1000 standard errors, as for a
#'   slope whose likelihood levels off towards the degenerate solution) or
#'   `"wald"`.
#' @param nsim,seed Number of simulated responses, and an optional seed.
#' @param digits Significant digits.
#' @param test For `anova()`: `"Chisq"` (likelihood-ratio tests) or `"none"`.
#' @param ... Further fits for `anova()`; otherwise not used.
#' @return `predict()`: a vector, or with `se.fit` a list of `fit` and
#'   `se.fit`. `fitted()`: the fitted mean directions. `residuals()`: the
#'   signed circular differences between response and fitted mean, in
#'   \eqn{(-\pi, \pi]}{(-pi, pi]} (or that half turn in the response's
#'   units). `anova()`: a table of class `anova` with the residual degrees
#'   of freedom, log-likelihoods and likelihood-ratio tests of each fit
#'   against the one before. `confint()`: a matrix of limits. `simulate()`:
#'   a data frame of `nsim` responses drawn from the fit.
#' @examples
#' set.seed(2)
#' d <- data.frame(x = runif(150, -2, 2))
#' d$y <- (2 * atan(d$x) + rvm(150, 0, 4)) %% (2 * pi)
#' fit <- vm_reg(y ~ x, d)
#' confint(fit, method = "wald")
#' head(residuals(fit))
#' AIC(fit, vm_reg(y ~ 1, d))
#' head(simulate(fit, 2, seed = 1))
#' @name vm_reg-methods
NULL

#' @rdname vm_reg-methods
#' @export
coef.vm_reg <- function(object, ...) object$coefficients

#' @rdname vm_reg-methods
#' @export
vcov.vm_reg <- function(object, ...) object$vcov

#' @rdname vm_reg-methods
#' @export
nobs.vm_reg <- function(object, ...) object$nobs

#' @rdname vm_reg-methods
#' @export
logLik.vm_reg <- function(object, ...) {
  structure(object$loglik, df = object$df, nobs = object$nobs, class = "logLik")
}

#' @rdname vm_reg-methods
#' @export
print.vm_reg <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Von Mises regression\n")
  cat("  mean:  ", deparse(x$formula), " (mu = mu0 + 2 atan(x'beta))\n", sep = "")
  cat("  kappa: ", deparse(x$kappa_formula), " (log kappa = z'gamma)\n\n",
      sep = "")
  print.default(format(coef(x), digits = digits), print.gap = 2L, quote = FALSE)
  cat("\nlog-likelihood ", format(x$loglik, digits = digits), " on ", x$df,
      " parameters, ", format(x$nobs), " observations (", conventions_of(x)$units,
      ")\n", sep = "")
  if (!x$converged) cat("The fit did not converge.\n")
  if (x$degenerate) cat("The fit is near the degenerate solution |beta| -> Inf.\n")
  invisible(x)
}

reg_coef_table <- function(object) {
  est <- coef(object)
  se <- sqrt(pmax(diag(vcov(object)), 0))
  zv <- est / se
  zv[1L] <- NA_real_  # mu0 is a direction: no test of mu0 = 0
  cbind(Estimate = est, `Std. Error` = se, `z value` = zv,
        `Pr(>|z|)` = 2 * stats::pnorm(-abs(zv)))
}

#' @rdname vm_reg-methods
#' @export
summary.vm_reg <- function(object, ...) {
  out <- list(call = object$call, coefficients = reg_coef_table(object),
              loglik = object$loglik, df = object$df, nobs = object$nobs,
              aic = stats::AIC(object), converged = object$converged,
              iterations = object$iterations, degenerate = object$degenerate,
              optima = object$optima, units = conventions_of(object)$units)
  class(out) <- "summary.vm_reg"
  out
}

#' @rdname vm_reg-methods
#' @export
print.summary.vm_reg <- function(x, digits = max(3L, getOption("digits") - 3L),
                                 ...) {
  cat("Call:\n", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat("Coefficients (mu0 in ", x$units, "; the mean's covariates on the ",
      "2 atan link,\nthe concentration's on the log link):\n", sep = "")
  stats::printCoefmat(x$coefficients, digits = digits, na.print = "",
                      has.Pvalue = TRUE, P.values = TRUE)
  cat("\nlog-likelihood: ", format(x$loglik, digits = digits + 2L), " on ",
      x$df, " parameters;  AIC: ", format(x$aic, digits = digits + 2L),
      "\n", sep = "")
  ok <- is.finite(x$optima$loglik) & x$optima$converged
  spread <- if (any(ok)) diff(range(x$optima$loglik[ok])) else NA
  cat(format(x$nobs), " observations; ", x$iterations, " Newton iterations; ",
      nrow(x$optima), " starts, ", sum(ok), " run to an optimum",
      if (isTRUE(x$optima$subsample[1L])) " on a subsample" else "",
      ", those within ", format(spread, digits = 3L),
      " in log-likelihood of each other\n", sep = "")
  if (!x$converged) cat("Warning: the fit did not converge.\n")
  if (x$degenerate) {
    cat("Note: the fit is near the degenerate solution |beta| -> Inf, where\n",
        "the mean direction takes only two values; its standard errors are\n",
        "not meaningful.\n", sep = "")
  }
  invisible(x)
}

# The linear predictors of the mean and the log concentration at new data,
# with the designs (internal frame).
reg_designs <- function(object, newdata) {
  if (missing(newdata) || is.null(newdata)) {
    return(list(X = object$x, Z = object$z))
  }
  if (!is.data.frame(newdata)) {
    arg_error("'newdata' must be a data frame", sys.call(-1L))
  }
  mt <- stats::delete.response(object$terms$mean)
  kt <- object$terms$kappa
  mfx <- stats::model.frame(mt, newdata, na.action = stats::na.pass,
                            xlev = object$xlevels)
  X <- stats::model.matrix(mt, mfx, contrasts.arg = object$contrasts$mean)
  X <- X[, colnames(X) != "(Intercept)", drop = FALSE]
  mfz <- stats::model.frame(kt, newdata, na.action = stats::na.pass,
                            xlev = object$xlevels)
  Z <- stats::model.matrix(kt, mfz, contrasts.arg = object$contrasts$kappa)
  list(X = X, Z = Z)
}

#' @rdname vm_reg-methods
#' @export
predict.vm_reg <- function(object, newdata, type = c("mean", "kappa"),
                           se.fit = FALSE, ...) {
  type <- check_choice(type, "type", c("mean", "kappa"))
  check_true_false(se.fit, "se.fit")
  d <- reg_designs(object, if (missing(newdata)) NULL else newdata)
  th <- object$theta
  V <- object$vcov_internal
  p <- ncol(object$x)
  q <- ncol(object$z)
  conv <- conventions_of(object)
  ib <- 1L + seq_len(p)
  ig <- 1L + p + seq_len(q)
  if (type == "mean") {
    eta <- if (p) drop(d$X %*% th[ib]) else rep(0, nrow(d$Z))
    fit <- direction_out(th[[1L]] + 2 * atan(eta), conv)
    if (!se.fit) return(stats::setNames(fit, rownames(d$Z)))
    J <- cbind(1, d$X * (2 / (1 + eta^2)))
    Vm <- V[c(1L, ib), c(1L, ib), drop = FALSE]
    se <- sqrt(pmax(rowSums((J %*% Vm) * J), 0)) / unit_scale(conv)
  } else {
    lk <- drop(d$Z %*% th[ig])
    fit <- exp(lk)
    if (!se.fit) return(stats::setNames(fit, rownames(d$Z)))
    Vk <- V[ig, ig, drop = FALSE]
    se <- fit * sqrt(pmax(rowSums((d$Z %*% Vk) * d$Z), 0))
  }
  rn <- rownames(d$Z)
  names(fit) <- rn
  names(se) <- rn
  list(fit = fit, se.fit = se)
}

#' @rdname vm_reg-methods
#' @export
fitted.vm_reg <- function(object, ...) {
  stats::napredict(object$na.action, predict(object))
}

#' @rdname vm_reg-methods
#' @export
residuals.vm_reg <- function(object, ...) {
  th <- object$theta
  p <- ncol(object$x)
  eta <- if (p) drop(object$x %*% th[1L + seq_len(p)]) else 0
  r <- reduce_signed(object$y - th[[1L]] - 2 * atan(eta), 2 * pi)
  conv <- conventions_of(object)
  if (conv$rotation == "clock") r <- -r
  stats::naresid(object$na.action, difference_out(r, conv))
}

#' @rdname vm_reg-methods
#' @export
anova.vm_reg <- function(object, ..., test = c("Chisq", "none")) {
  test <- check_choice(test, "test", c("Chisq", "none"))
  fits <- c(list(object), list(...))
  if (!all(vapply(fits, inherits, TRUE, "vm_reg"))) {
    arg_error("every fit given to anova() must be a vm_reg fit", sys.call())
  }
  if (length(fits) < 2L) {
    arg_error("anova() of vm_reg fits compares two or more nested fits",
              sys.call())
  }
  n <- vapply(fits, function(f) f$nobs, 0)
  if (any(n != n[1L])) {
    arg_error("the fits were made on different numbers of observations",
              sys.call())
  }
  ll <- vapply(fits, function(f) f$loglik, 0)
  df <- vapply(fits, function(f) f$df, 0)
  tab <- data.frame(`Resid. Df` = n - df, logLik = ll,
                    Df = c(NA, diff(df)), Deviance = c(NA, 2 * diff(ll)),
                    check.names = FALSE)
  if (test == "Chisq") {
    p <- stats::pchisq(tab$Deviance, abs(tab$Df), lower.tail = FALSE)
    p[which(tab$Df == 0)] <- NA
    tab$`Pr(>Chi)` <- p
  }
  forms <- vapply(fits, function(f) paste(deparse(f$formula), "| kappa",
                                          deparse(f$kappa_formula)), "")
  rownames(tab) <- seq_along(fits)
  structure(tab, heading = c("Analysis of Deviance Table (likelihood-ratio tests)\n",
                             paste0("Model ", seq_along(fits), ": ", forms,
                                    collapse = "\n")),
            class = c("anova", "data.frame"))
}

#' @rdname vm_reg-methods
#' @export
confint.vm_reg <- function(object, parm, level = 0.95,
                           method = c("profile", "wald"), ...) {
  method <- check_choice(method, "method", c("profile", "wald"))
  check_range(level, "level", 0, 1, strict = TRUE)
  cf <- coef(object)
  nm <- names(cf)
  if (missing(parm)) parm <- nm
  if (is.numeric(parm)) parm <- nm[parm]
  if (!is.character(parm) || anyNA(parm) || !all(parm %in% nm)) {
    arg_error(sprintf("'parm' must name coefficients among %s",
                      paste(nm, collapse = ", ")), sys.call())
  }
  a <- (1 - level) / 2
  pct <- paste(format(100 * c(a, 1 - a), trim = TRUE, digits = 3L), "%")
  se <- sqrt(pmax(diag(vcov(object)), 0))
  z <- stats::qnorm(1 - a)
  out <- matrix(NA_real_, length(parm), 2L, dimnames = list(parm, pct))
  if (method == "wald") {
    out[, 1L] <- cf[parm] - z * se[parm]
    out[, 2L] <- cf[parm] + z * se[parm]
    return(out)
  }
  cut <- stats::qchisq(level, 1)
  sei <- sqrt(pmax(diag(object$vcov_internal), 0))
  flip <- if (conventions_of(object)$rotation == "clock") -1 else 1
  m <- c(flip / unit_scale(conventions_of(object)), rep(flip, ncol(object$x)),
         rep(1, ncol(object$z)))
  for (k in seq_along(parm)) {
    j <- match(parm[k], nm)
    lim <- vapply(c(-1, 1), function(sg) {
      profile_limit(object, j, sg, sei[j], cut)
    }, 0)
    v <- lim
    # Back to the response's units (the limits are internal values).
    if (j == 1L) {
      v <- cf[[1L]] + (v - object$theta[[1L]]) * m[1L]
    } else {
      v <- v * m[j]
    }
    out[k, ] <- if (anyNA(v)) v else sort(v)
  }
  out
}

# Where twice the drop of the profile log-likelihood in parameter j reaches
# `cut`, on side sg of the estimate (internal frame).
profile_limit <- function(object, j, sg, se, cut) {
  th <- object$theta
  ll0 <- object$loglik_internal
  prof <- function(v) {
    f <- reg_fixed_fit(object, j, v)
    2 * (ll0 - f) - cut
  }
  if (!(se > 0) || !is.finite(se)) return(NA_real_)
  lo <- th[[j]]
  step <- 2 * se
  hi <- lo + sg * step
  tries <- 0L
  while (is.finite(g <- prof(hi)) && g < 0 && tries < 8L) {
    lo <- hi
    step <- step * 2
    hi <- hi + sg * step
    tries <- tries + 1L
  }
  # A profile that stays within the cut as far as it was followed: the
  # interval is open on that side (the link's bounded range in beta).
  if (is.finite(g) && g < 0) return(sg * Inf)
  if (!is.finite(g)) return(NA_real_)
  stats::uniroot(prof, sort(c(lo, hi)), tol = 1e-8 * max(1, abs(th[[j]])))$root
}

# The log-likelihood maximised over every parameter but j, held at v.
reg_fixed_fit <- function(object, j, v) {
  th <- object$theta
  th[j] <- v
  free <- setdiff(seq_along(th), j)
  y <- object$y
  w <- object$weights
  X <- object$x
  Z <- object$z
  thr <- object$threads
  pass <- reg_pass(y, w, X, Z, th, TRUE, thr)
  ll <- pass$loglik
  for (it in 1:50) {
    if (!is.finite(ll)) return(-Inf)
    U <- pass$score[free]
    st <- newton_step(-pass$hessian[free, free, drop = FALSE], U)
    if (is.null(st)) st <- newton_step(pass$information[free, free, drop = FALSE], U)
    if (is.null(st)) break
    dec <- sum(U * st) / 2
    if (dec < 1e-10) break
    t <- 1
    ok <- FALSE
    for (h in 1:30) {
      cand <- th
      cand[free] <- th[free] + t * st
      llc <- reg_pass(y, w, X, Z, cand, FALSE, thr)
      if (is.finite(llc) && llc >= ll) {
        ok <- TRUE
        break
      }
      t <- t / 2
    }
    if (!ok) break
    th <- cand
    pass <- reg_pass(y, w, X, Z, th, TRUE, thr)
    ll <- pass$loglik
  }
  ll
}

#' @rdname vm_reg-methods
#' @export
simulate.vm_reg <- function(object, nsim = 1, seed = NULL, ...) {
  check_whole(nsim, "nsim", 1L)
  if (!is.null(seed)) set.seed(seed)
  th <- object$theta
  p <- ncol(object$x)
  q <- ncol(object$z)
  eta <- if (p) drop(object$x %*% th[1L + seq_len(p)]) else 0
  mu <- th[[1L]] + 2 * atan(eta)
  k <- exp(drop(object$z %*% th[1L + p + seq_len(q)]))
  conv <- conventions_of(object)
  n <- length(mu)
  sims <- lapply(seq_len(nsim), function(i) {
    angles_out(mu + rvm_each(n, k), conv, circular = FALSE)
  })
  names(sims) <- paste0("sim_", seq_len(nsim))
  as.data.frame(sims)
}

# n von Mises deviations about 0 with concentrations k (one per draw).
rvm_each <- function(n, k) rvm(n, 0, k)

#' @rdname vm_reg-methods
#' @param covariate For `plot()`: the name of the numeric covariate of the
#'   mean model to plot against (the first by default); the others are held
#'   at their means (factors at their first level). Without a numeric
#'   covariate the response is shown by the levels of the first factor, with
#'   each level's fitted mean. The response axis spans one turn centred on
#'   `mu0`.
#' @export
plot.vm_reg <- function(x, covariate = NULL, ...) {
  conv <- conventions_of(x)
  yv <- angles_out(x$y, conv, circular = FALSE)
  turn <- full_turn(conv)
  half <- turn / 2
  vars <- all.vars(stats::delete.response(x$terms$mean))
  mf <- x$model
  num <- vars[vapply(vars, function(v) is.numeric(mf[[v]]), TRUE)]
  old <- graphics::par(mfrow = c(1L, 2L))
  on.exit(graphics::par(old))
  if (is.null(covariate)) covariate <- if (length(num)) num[1L] else NULL
  if (!is.null(covariate) && !covariate %in% num) {
    arg_error(sprintf("'covariate' must name a numeric covariate of the mean model: %s",
                      paste(num, collapse = ", ")), sys.call())
  }
  # The response axis spans one turn centred on mu0, so that a sample about
  # 0 degrees is not cut at 0 / 360.
  lo <- coef(x)[["mu0"]] - half
  wrap <- function(v) lo + (v - lo) %% turn
  ylab <- sprintf("response (%s)", conv$units)
  # The other covariates at their means, factors at their first level.
  base_data <- function(m) {
    nd <- lapply(mf[vars], function(v) {
      if (is.numeric(v)) rep(mean(v), m)
      else factor(rep(levels(factor(v))[1L], m), levels = levels(factor(v)))
    })
    nd <- as.data.frame(nd)
    for (v in setdiff(all.vars(x$terms$kappa), names(nd))) nd[[v]] <- 0
    nd
  }
  facs <- vars[vapply(vars, function(v) is.factor(mf[[v]]) ||
                        is.character(mf[[v]]), TRUE)]
  pts <- "#4D4D4D80"
  if (!is.null(covariate)) {
    xv <- mf[[covariate]]
    grid <- seq(min(xv), max(xv), length.out = 200L)
    nd <- base_data(200L)
    nd[[covariate]] <- grid
    m <- predict(x, nd)
    graphics::plot(xv, wrap(yv), ylim = c(lo, lo + turn), xlab = covariate,
                   ylab = ylab, pch = 20, col = pts,
                   main = "Response and fitted mean")
    mw <- wrap(m)
    # The curve wrapped on the circle: broken where it crosses the edge.
    brk <- c(0, which(abs(diff(mw)) > half), length(mw))
    for (b in seq_len(length(brk) - 1L)) {
      ii <- seq.int(brk[b] + 1L, brk[b + 1L])
      graphics::lines(grid[ii], mw[ii], col = "firebrick", lwd = 2)
    }
  } else if (length(facs)) {
    f <- factor(mf[[facs[1L]]])
    lev <- levels(f)
    # A fixed spread within each level (no random jitter: the caller's
    # random numbers stay as they were).
    off <- ((seq_along(f) * 0.6180339887) %% 1 - 0.5) * 0.5
    graphics::plot(as.integer(f) + off, wrap(yv), xlim = c(0.5, length(lev) + 0.5),
                   ylim = c(lo, lo + turn), xaxt = "n", xlab = facs[1L],
                   ylab = ylab, pch = 20, col = pts,
                   main = "Response and fitted mean")
    graphics::axis(1, at = seq_along(lev), labels = lev)
    nd <- base_data(length(lev))
    nd[[facs[1L]]] <- factor(lev, levels = lev)
    m <- wrap(predict(x, nd))
    graphics::segments(seq_along(lev) - 0.35, m, seq_along(lev) + 0.35, m,
                       col = "firebrick", lwd = 3)
  } else {
    graphics::plot(seq_along(yv), wrap(yv), ylim = c(lo, lo + turn),
                   xlab = "observation", ylab = ylab, pch = 20, col = pts,
                   main = "Response and fitted mean")
    graphics::abline(h = wrap(coef(x)[["mu0"]]), col = "firebrick", lwd = 2)
  }
  r <- residuals(x)
  r <- r[!is.na(r)]
  bins <- 24L
  cuts <- seq(-half, half, length.out = bins + 1L)
  cnt <- tabulate(findInterval(r, cuts, rightmost.closed = TRUE), bins)
  rad <- sqrt(cnt / max(cnt))
  s <- unit_scale(conv)
  graphics::plot.new()
  graphics::plot.window(c(-1.1, 1.1), c(-1.1, 1.1), asp = 1)
  graphics::title("Residuals (rose diagram)")
  th <- seq(0, 2 * pi, length.out = 200L)
  graphics::lines(cos(th), sin(th), col = "grey70")
  for (b in seq_len(bins)) {
    a <- seq(cuts[b], cuts[b + 1L], length.out = 10L) * s
    graphics::polygon(c(0, rad[b] * cos(a), 0), c(0, rad[b] * sin(a), 0),
                      col = "grey80", border = "grey30")
  }
  graphics::segments(0, 0, 1.1, 0, lty = 3)
  graphics::text(1.1, 0, "0", pos = 3, cex = 0.8)
  invisible(x)
}

