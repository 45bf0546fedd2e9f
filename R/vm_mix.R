#' Fit a mixture of von Mises distributions
#'
#' Maximum-likelihood fit of a mixture of `k` von Mises components,
#' \deqn{f(y) = \sum_{j=1}^k p_j \frac{\exp(\kappa_j \cos(y - \mu_j))}{2\pi
#' I_0(\kappa_j)},}{f(y) = sum_j p_j exp(kappa_j cos(y - mu_j)) / (2 pi
#' I0(kappa_j)),}
#' by the EM algorithm, from several starts.
#'
#' **E-step.** One native pass over the angles per iteration, split across
#' `threads`: each angle's `k` weighted log-densities are normalised by
#' log-sum-exp (so no posterior underflows, whatever the concentrations), and
#' only each component's sums \eqn{\sum w r}{sum w r},
#' \eqn{\sum w r \cos y}{sum w r cos y}, \eqn{\sum w r \sin y}{sum w r sin y}
#' and the log-likelihood are kept: no `n` by `k` matrix is formed. The sums
#' are taken over fixed blocks of angles, added in a fixed order, so a fit is
#' bit-for-bit the same for every thread count. The angles' cosines and sines
#' are computed once per call (two vectors of length `n`).
#'
#' **M-step.** \eqn{p_j = \sum w r_j / \sum w}{p_j = sum w r_j / sum w},
#' \eqn{\mu_j}{mu_j} the direction of the component's weighted resultant and
#' \eqn{\kappa_j}{kappa_j} = [solve_kappa()] of its mean resultant length,
#' capped at `control$kappa_max`.
#'
#' **Starts.** The first start (and every second one after it) is seeded
#' k-means++-style on the circle: centres are drawn from the angles, each new
#' one with probability proportional to its weight times
#' \eqn{1 - \cos}{1 - cos} of the distance to the nearest centre chosen so
#' far; the others take `k` centres drawn at random from the angles. The
#' angles (at most 10,000 of them, drawn with their weights) are assigned to
#' the nearest centre and each group's proportion, direction and
#' concentration start the EM. Starts are drawn with R's random number
#' generator, so [set.seed()] makes a fit reproducible. The fit with the
#' highest log-likelihood is kept; `fit$starts` lists every start's optimum.
#'
#' **Acceleration.** The EM steps are extrapolated by SQUAREM (Varadhan and
#' Roland, 2008): from two EM steps, a longer step along the same path is
#' tried (on the scale of log proportions, directions and log
#' concentrations) and kept only if its log-likelihood is not below that of
#' the second EM step. The log-likelihood therefore never decreases.
#' `fit$iterations` counts the EM (M-) steps, `fit$estep_passes` the passes
#' over the data.
#'
#' **Convergence** is declared when, from one accelerated cycle to the next,
#' the log-likelihood changes by at most `control$tol` relative and no
#' parameter by more than `control$tol_par` (absolute for proportions and
#' directions, relative to \eqn{1 + \kappa}{1 + kappa} for concentrations).
#' With several starts, each start is first run until its log-likelihood
#' changes by at most `control$tol_start` relative (a local optimum found,
#' to that precision), and only the best one is then run on to full
#' convergence; set `tol_start` to `tol` to run every start in full. With
#' more than `control$screen` angles (1e5 by default), the starts are run on
#' a random sample of that many (drawn with the weights), each screened
#' optimum is scored by its log-likelihood on all the angles, and the best
#' is run on all of them; `screen = Inf` runs the starts on all the angles.
#' A fit that reaches `control$maxit` EM steps gives a warning.
#'
#' **Degenerate components.** The likelihood of a mixture is unbounded: a
#' component that settles on one angle (or on a few nearly equal ones) has
#' \eqn{\kappa \to \infty}{kappa -> Inf}. Concentrations are therefore capped
#' at `control$kappa_max` (1e5 by default: a circular standard deviation of
#' about 0.2 degrees); a component held at the cap is reported with a
#' warning, and the fit's standard errors are then `NA` (it is not a
#' stationary point of the likelihood). A component whose total posterior weight falls below
#' `control$min_size` (one observation by default) is dropped with a
#' warning: the fit then has fewer components than asked for. A start whose
#' log-likelihood becomes non-finite is abandoned, and never reported as
#' converged.
#'
#' **Choosing k.** With several values of `k`, each is fitted and the one
#' with the lowest BIC is returned; `fit$selection` holds the table of
#' log-likelihood, AIC and BIC for every `k`. The mixture has
#' \eqn{3k - 1}{3k - 1} free parameters. With `k = 1` the fit is that of
#' [vm_fit()].
#'
#' **Standard errors** come from the observed information: the Hessian of
#' the log-likelihood in the free parameters (the first \eqn{k - 1}{k - 1}
#' proportions, the directions and the concentrations), by central
#' differences of its exact gradient (which one E-step pass gives). The
#' last proportion's variance follows from the others'. Where the
#' information is singular or not positive definite, the standard errors are
#' `NA` and `fit$vcov_note` says why.
#'
#' Components are sorted by their direction in \eqn{[-\pi, \pi)}{[-pi, pi)},
#' so fits are comparable across starts and runs.
#'
#' @param y Numeric vector of angles in radians.
#' @param k Number of components: a whole number from 1 to 64, or a vector
#'   of them to choose among by BIC.
#' @param weights Optional frequency weights, one per angle, finite and
#'   `>= 0`: a fit with weights equals the fit to the angles repeated that
#'   many times (whole weights need not be, though).
#' @param starts Number of starts, a whole number `>= 1`; or starting values
#'   themselves: a matrix with columns `prop`, `mu` and `kappa` and one row
#'   per component (as `coef()` of a fit returns), or a list of such
#'   matrices, one per start (then `k` is taken from them).
#' @param control A list of settings, any of: `maxit` (iteration cap per
#'   start, 1000), `tol` (relative change of the log-likelihood, 1e-10),
#'   `tol_par` (change of the parameters, 1e-6), `tol_start` (relative
#'   change of the log-likelihood at which each of several starts stops
#'   before the best is refined, 1e-6), `screen` (above this many angles,
#'   several starts are screened on a sample of this size, 1e5; `Inf` for
#'   none), `kappa_max` (cap on the
#'   concentrations, 1e5), `min_size` (smallest total weight of a component,
#'   1), `posterior` (keep the n by k matrix of posterior probabilities in
#'   the fit, `FALSE`).
#' @param units Units of the angles, `"radians"` (the default) or
#'   `"degrees"`; for a `circular` object they, its zero and its rotation
#'   come from the object (see [vanomir-units]). Directions in `starts` are
#'   in these units.
#' @inheritParams vm_fit
#' @return An object of class `vm_mix`, a list with `coefficients` (a k by 3
#'   matrix with columns `prop`, `mu`, `kappa`, one row per component, sorted
#'   by direction in radians in \eqn{[-\pi, \pi)}{[-pi, pi)}; `mu` in the
#'   units and conventions of `y`), `se` (their standard errors, same shape), `vcov` (of the 3k
#'   parameters, in the order of `as.vector(coef)`; singular, since the
#'   proportions sum to 1), `vcov_note`, `loglik`, `df`, `nobs` (the sum of
#'   the weights), `k`, `k_requested`, `iterations`, `converged`, `starts` (a
#'   data frame with each start's log-likelihood, iterations and convergence),
#'   `loglik_spread` (best minus worst optimum over the starts), `capped` and
#'   `dropped` (components held at the concentration cap; how many were
#'   dropped), `selection` (with several `k`), `posterior` (if asked for),
#'   `y` (the angles used, in radians), `par` (the coefficients with `mu` in
#'   radians), `conventions` (the units, zero and rotation of `y`),
#'   `weights`, `na.action`, `control` and `call`. The log-likelihoods are
#'   those of the density per unit of `y` (per degree for degrees). Methods: `print()`,
#'   `summary()`, `coef()`, `vcov()`, `logLik()` (so `AIC()` and `BIC()`
#'   work), `nobs()`, `predict()`, `simulate()` and `plot()`.
#' @references R. Varadhan and C. Roland (2008). Simple and globally convergent
#'   methods for accelerating the convergence of any EM algorithm.
#'   \emph{Scandinavian Journal of Statistics} \bold{35}(2), 335--353.
#' @seealso [dvm_mix()], [rvm_mix()], [predict.vm_mix()], [plot.vm_mix()],
#'   [vm_fit()].
#' @examples
#' set.seed(1)
#' y <- rvm_mix(500, prop = c(0.6, 0.4), mu = c(-2, 1), kappa = c(4, 8))
#' fit <- vm_mix(y, k = 2, threads = 2)
#' fit
#' coef(fit)
#' summary(fit)
#' # Choose the number of components by BIC.
#' fits <- vm_mix(y, k = 1:3, starts = 3)
#' fits$selection
#' @export
vm_mix <- function(y, k = 2, weights = NULL, starts = 10L, control = list(),
                   threads = getOption("vanomir.threads", 1L),
                   na.action = stats::na.omit,
                   units = c("radians", "degrees")) {
  cl <- match.call()
  call <- sys.call()
  check_numeric(y, "y")
  ang <- angles_in(y, units, missing(units), warn = TRUE, name = "y",
                   call = call)
  conv <- ang$conv
  y <- ang$x
  given <- check_starts(starts, call)
  if (is.null(given)) {
    ks <- check_components(k, call)
    starts <- check_whole(starts, "starts", 1L)
  } else {
    ks <- check_components(nrow(given[[1L]]), call)
    starts <- length(given)
    # Starting directions are in the units and conventions of y.
    given <- lapply(given, function(m) {
      m[, "mu"] <- param_in(m[, "mu"], conv, name = "starts", call = call)
      m
    })
  }
  threads <- check_threads(threads)
  ctrl <- mix_control(control, call)
  if (is.character(na.action) && length(na.action) == 1L) {
    na.action <- get(na.action, mode = "function", envir = parent.frame())
  }
  if (!is.function(na.action)) {
    arg_error("'na.action' must be a function or the name of one", call)
  }
  y <- as.double(y)
  if (!is.null(weights)) {
    check_numeric(weights, "weights")
    if (length(weights) != length(y)) {
      arg_error(sprintf("'weights' must have one value per angle (%d), not %d",
                        length(y), length(weights)), call)
    }
    weights <- as.double(weights)
    if (anyNA(weights) || any(!is.finite(weights)) || any(weights < 0)) {
      arg_error("'weights' must be finite and >= 0", call)
    }
  }
  if (is.null(weights)) {
    y <- na.action(y)
    omitted <- attr(y, "na.action")
    y <- as.double(y)
    w <- NULL
  } else {
    frame <- na.action(data.frame(y = y, w = weights))
    omitted <- attr(frame, "na.action")
    y <- as.double(frame$y)
    w <- as.double(frame$w)
  }
  if (anyNA(y)) {
    arg_error("'y' has missing values that 'na.action' did not remove", call)
  }
  if (any(!is.finite(y))) arg_error("'y' must not hold infinite values", call)
  if (!is.null(w) && any(w == 0)) {
    keep <- w > 0
    y <- y[keep]
    w <- w[keep]
  }
  n <- length(y)
  if (n == 0L) arg_error("'y' holds no angles (with positive weight)", call)
  distinct <- count_distinct(y, max(ks))
  if (distinct < 2L) {
    arg_error("'y' holds only one distinct angle: the concentration is infinite",
              call)
  }
  if (max(ks) > distinct) {
    arg_error(sprintf(
      "'k' must not exceed the number of distinct angles (%d), not %d",
      distinct, max(ks)), call)
  }
  data <- list(y = y, w = w, cy = cos(y), sy = sin(y),
               total = if (is.null(w)) n else sum(w))
  fits <- lapply(ks, function(kk) {
    mix_fit_k(data, kk, if (kk == 1L && is.null(given)) 1L else starts, ctrl,
              threads, given)
  })
  fit <- fits[[1L]]
  if (length(ks) > 1L) {
    sel <- data.frame(
      k = ks,
      k_fitted = vapply(fits, function(f) f$k, 1L),
      logLik = vapply(fits, function(f) f$loglik, 1),
      df = vapply(fits, function(f) f$df, 1L))
    sel$AIC <- -2 * sel$logLik + 2 * sel$df
    sel$BIC <- -2 * sel$logLik + log(data$total) * sel$df
    best <- which.min(sel$BIC)
    sel$chosen <- seq_along(ks) == best
    fit <- fits[[best]]
    fit$selection <- sel
  }
  if (ctrl$posterior) {
    fit$posterior <- mix_posterior(data$cy, data$sy, fit$coefficients, threads)
  }
  fit <- mix_in_units(fit, conv)
  fit$y <- y
  fit$weights <- w
  fit$na.action <- omitted
  fit$control <- ctrl
  fit$call <- cl
  fit
}

# A fit computed in radians, expressed in the conventions of the data: the
# directions, their standard errors and covariances, and the log-likelihoods
# of the per-unit density. The fit keeps its radian coefficients in `par`
# for the methods, and its angles `y` in radians.
mix_in_units <- function(fit, conv) {
  fit$par <- fit$coefficients
  fit$conventions <- conv
  s <- unit_scale(conv)
  cf <- fit$coefficients
  cf[, "mu"] <- angles_out(cf[, "mu"], conv, circular = FALSE)
  fit$coefficients <- cf
  if (s != 1) {
    fit$se[, "mu"] <- fit$se[, "mu"] / s
    mus <- grep("^mu", rownames(fit$vcov))
    fit$vcov[mus, ] <- fit$vcov[mus, ] / s
    fit$vcov[, mus] <- fit$vcov[, mus] / s
    shift <- fit$nobs * log(s)
    fit$loglik <- fit$loglik + shift
    fit$starts$logLik <- fit$starts$logLik + shift
    if (!is.null(fit$selection)) {
      sel <- fit$selection
      sel$logLik <- sel$logLik + shift
      sel$AIC <- -2 * sel$logLik + 2 * sel$df
      sel$BIC <- -2 * sel$logLik + log(fit$nobs) * sel$df
      fit$selection <- sel
    }
  }
  fit
}

# The radian coefficients of a fit (fits without conventions are in radians).
mix_par <- function(fit) if (is.null(fit$par)) fit$coefficients else fit$par

# The conventions of a fit's angles.
mix_conv <- function(fit) {
  if (is.null(fit$conventions)) plain_conv("radians") else fit$conventions
}

# Starting values given by the user: NULL for a number of starts, else a
# list of checked matrices (columns prop, mu, kappa), all with the same rows.
check_starts <- function(starts, call) {
  if (is.numeric(starts) && !is.matrix(starts)) return(NULL)
  sts <- if (is.matrix(starts)) list(starts) else starts
  bad <- function(msg) {
    arg_error(paste("'starts' must be a number of starts, a matrix of starting",
                    "values (columns prop, mu, kappa) or a list of them:", msg),
              call)
  }
  if (!is.list(sts) || !length(sts)) bad("not a number, matrix or list")
  out <- lapply(sts, function(m) {
    if (!is.matrix(m) || !is.numeric(m) ||
        !all(c("prop", "mu", "kappa") %in% colnames(m))) {
      bad("a start is not a matrix with columns prop, mu, kappa")
    }
    m <- m[, c("prop", "mu", "kappa"), drop = FALSE]
    if (anyNA(m) || any(!is.finite(m))) bad("values must be finite")
    if (any(m[, "prop"] <= 0) || abs(sum(m[, "prop"]) - 1) > 1e-8) {
      bad("'prop' must be > 0 and sum to 1")
    }
    if (any(m[, "kappa"] <= 0)) bad("'kappa' must be > 0")
    m
  })
  if (length(unique(vapply(out, nrow, 1L))) != 1L) {
    bad("every start must have the same number of components")
  }
  out
}

# Components asked for: whole numbers from 1 to 64, sorted, no repeats.
max_components <- 64L

check_components <- function(k, call) {
  ok <- is_numberish(k) && !is.logical(k) && length(k) >= 1L && !anyNA(k) &&
    all(is.finite(k)) && all(k == round(k)) && all(k >= 1) &&
    all(k <= max_components)
  if (!ok) {
    arg_error(sprintf(
      "'k' must be whole numbers from 1 to %d, not %s", max_components,
      if (is_numberish(k)) paste(format(k), collapse = ", ")
      else describe_type(k)), call)
  }
  sort(unique(as.integer(k)))
}

mix_control <- function(control, call) {
  defaults <- list(maxit = 1000L, tol = 1e-10, tol_par = 1e-6, tol_start = 1e-6,
                   screen = 1e5, kappa_max = 1e5, min_size = 1,
                   posterior = FALSE)
  if (!is.list(control)) arg_error("'control' must be a list", call)
  extra <- setdiff(names(control), names(defaults))
  if (length(control) && (is.null(names(control)) || any(!nzchar(names(control))))) {
    arg_error("'control' must be a named list", call)
  }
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
  if (ctrl$kappa_max <= 0) {
    arg_error("'control$kappa_max' must be > 0", call)
  }
  if (!is.logical(ctrl$posterior) || length(ctrl$posterior) != 1L ||
      is.na(ctrl$posterior)) {
    arg_error("'control$posterior' must be TRUE or FALSE", call)
  }
  ctrl
}

# The number of distinct angles on the circle, or a lower bound that is at
# least `enough` when there are that many: a long vector is not hashed whole
# when its head already holds enough distinct angles.
count_distinct <- function(y, enough) {
  # Angles a whole turn apart are the same angle.
  head_n <- min(length(y), 1e5)
  d <- length(unique(canonical_mu(y[seq_len(head_n)])))
  if (d >= max(enough, 2L) || head_n == length(y)) return(d)
  length(unique(canonical_mu(y)))
}

# log(I0(k) e^-k). R's scaled Bessel function gives up above 1e5; beyond, the
# asymptotic series is exact to double precision.
log_i0e <- function(k) {
  out <- numeric(length(k))
  big <- k > 1e5
  out[!big] <- log(besselI(k[!big], 0, TRUE))
  u <- 1 / k[big]
  out[big] <- -0.5 * log(2 * pi * k[big]) +
    log1p(u * (0.125 + u * (9 / 128 + u * (225 / 3072))))
  out
}

# The E-step routine's parameter vector for components (prop, mu, kappa).
estep_par <- function(prop, mu, kappa) {
  c(log(prop) - log(2 * pi) - log_i0e(kappa), kappa, cos(mu), sin(mu))
}

# One E-step: the components' weighted sums and the log-likelihood.
mix_estep <- function(data, prop, mu, kappa, threads) {
  k <- length(prop)
  s <- native_mix_estep(data$cy, data$sy, data$w,
                        estep_par(prop, mu, kappa), FALSE, threads)
  list(n = s[seq_len(k)], c = s[k + seq_len(k)], s = s[2L * k + seq_len(k)],
       loglik = s[3L * k + 1L])
}

mix_posterior <- function(cy, sy, coefs, threads) {
  post <- native_mix_estep(cy, sy, NULL,
                           estep_par(coefs[, "prop"], coefs[, "mu"],
                                     coefs[, "kappa"]), TRUE, threads)
  colnames(post) <- rownames(coefs)
  post
}

# The M-step from an E-step's sums. Components lighter than min_size are
# dropped (the caller warns).
mix_mstep <- function(st, total, ctrl) {
  keep <- st$n >= ctrl$min_size
  if (!any(keep)) keep <- st$n == max(st$n)
  nj <- st$n[keep]
  sc <- st$c[keep]
  ss <- st$s[keep]
  prop <- nj / sum(nj)
  mu <- atan2(ss, sc)
  rbar <- pmin(sqrt(sc * sc + ss * ss) / nj, 1)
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
# converged, and how many components were dropped.
mix_em <- function(data, start, ctrl, threads, tol = ctrl$tol,
                   tol_par = ctrl$tol_par) {
  par <- start
  st <- mix_estep(data, par$prop, par$mu, par$kappa, threads)
  passes <- 1L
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
    p1 <- mix_mstep(st, data$total, ctrl)
    it <- it + 1L
    if (!all(is.finite(c(p1$prop, p1$mu, p1$kappa)))) break
    s1 <- estep(p1)
    new <- p1
    snew <- s1
    if (p1$dropped == 0L && it < ctrl$maxit && is.finite(s1$loglik)) {
      # Second EM step, then the extrapolation.
      p2 <- mix_mstep(s1, data$total, ctrl)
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
    if (done) {
      converged <- TRUE
      break
    }
  }
  finite <- is.finite(st$loglik) &&
    all(is.finite(c(par$prop, par$mu, par$kappa)))
  list(par = par, estep = st, loglik = if (finite) st$loglik else NA_real_,
       iterations = it, passes = passes, converged = converged && finite,
       finite = finite, dropped = dropped)
}

# Starting values: centres, then the nearest-centre groups of a sample of the
# angles.
mix_start <- function(data, k, type, ctrl) {
  n <- length(data$y)
  m <- min(n, 10000L)
  idx <- if (m == n) seq_len(n) else sample.int(n, m, prob = data$w)
  if (m == n && !is.null(data$w)) {
    cy <- data$cy
    sy <- data$sy
    wt <- data$w
  } else {
    cy <- data$cy[idx]
    sy <- data$sy[idx]
    wt <- rep(1, m)
  }
  # Distinct candidate centres only, so that no two start equal. A sample
  # with fewer than k distinct angles is completed with the data's distinct
  # angles (there are at least k).
  cand <- which(!duplicated(complex(real = cy, imaginary = sy)))
  if (length(cand) < k) {
    u <- unique(canonical_mu(data$y))
    cy <- c(cy, cos(u))
    sy <- c(sy, sin(u))
    wt <- c(wt, rep(1, length(u)))
    cand <- which(!duplicated(complex(real = cy, imaginary = sy)))
  }
  centres <- integer(k)
  if (type == "kmeans++") {
    centres[1L] <- cand[sample.int(length(cand), 1L, prob = wt[cand])]
    near <- 1 - (cy * cy[centres[1L]] + sy * sy[centres[1L]])
    for (j in seq_len(k)[-1L]) {
      p <- pmax(near[cand], 0) * wt[cand]
      if (!any(p > 0)) p <- wt[cand] * !(cand %in% centres)
      centres[j] <- cand[sample.int(length(cand), 1L, prob = p)]
      near <- pmin(near, 1 - (cy * cy[centres[j]] + sy * sy[centres[j]]))
    }
  } else {
    centres <- cand[sample.int(length(cand), k, prob = wt[cand])]
  }
  sim <- outer(cy, cy[centres]) + outer(sy, sy[centres])
  group <- max.col(sim, ties.method = "first")
  nj <- as.vector(tapply(wt, factor(group, levels = seq_len(k)), sum))
  nj[is.na(nj)] <- 0
  sc <- as.vector(tapply(wt * cy, factor(group, levels = seq_len(k)), sum))
  ss <- as.vector(tapply(wt * sy, factor(group, levels = seq_len(k)), sum))
  sc[is.na(sc)] <- 0
  ss[is.na(ss)] <- 0
  mu <- atan2(sy[centres], cy[centres])
  has <- nj > 0
  mu[has] <- atan2(ss[has], sc[has])
  # A group's mean resultant length shrunk towards 0 by one observation, so
  # that a group of equal angles starts at a finite concentration.
  rbar <- ifelse(has, sqrt(sc^2 + ss^2) / (nj + 1), 0.5)
  kappa <- pmax(mix_kappa(pmin(rbar, 0.99), ctrl$kappa_max), 0.01)
  prop <- (nj + 1) / sum(nj + 1)
  list(prop = prop, mu = mu, kappa = kappa)
}

# Every start for one k, the best one kept, with standard errors.
mix_fit_k <- function(data, k, starts, ctrl, threads, given = NULL) {
  types <- if (is.null(given)) rep_len(c("kmeans++", "random"), starts)
           else rep("given", starts)
  runs <- vector("list", starts)
  # Several starts on many angles are screened on a subsample: drawn with
  # the weights, so it is a sample of the expanded data.
  n <- length(data$y)
  screen <- starts > 1L && n > ctrl$screen
  sdata <- data
  if (screen) {
    sub <- sample.int(n, ctrl$screen, prob = data$w)
    sdata <- list(y = data$y[sub], w = NULL, cy = data$cy[sub],
                  sy = data$sy[sub], total = length(sub))
  }
  for (i in seq_len(starts)) {
    start <- if (is.null(given)) mix_start(sdata, k, types[i], ctrl) else {
      m <- given[[i]]
      list(prop = m[, "prop"] / sum(m[, "prop"]), mu = m[, "mu"],
           kappa = pmin(m[, "kappa"], ctrl$kappa_max))
    }
    # With several starts, each is run to the looser tol_start; the best is
    # then run on to full convergence.
    runs[[i]] <- if (starts > 1L) {
      mix_em(sdata, start, ctrl, threads, tol = max(ctrl$tol, ctrl$tol_start),
             tol_par = Inf)
    } else {
      mix_em(data, start, ctrl, threads)
    }
    if (screen && is.finite(runs[[i]]$loglik)) {
      # The screened optimum's log-likelihood on all the angles.
      q <- runs[[i]]$par
      runs[[i]]$loglik <- mix_estep(data, q$prop, q$mu, q$kappa, threads)$loglik
      if (!is.finite(runs[[i]]$loglik)) runs[[i]]$loglik <- NA_real_
    }
  }
  ll <- vapply(runs, function(r) r$loglik, 1)
  if (all(is.na(ll))) {
    stop(simpleError(sprintf(
      "vm_mix: every start with k = %d ended in a non-finite log-likelihood", k),
      call = NULL))
  }
  best <- which.max(ll)
  run <- runs[[best]]
  if (starts > 1L) {
    more <- mix_em(data, run$par, ctrl, threads)
    if (is.finite(more$loglik)) {
      more$iterations <- more$iterations + run$iterations
      more$passes <- more$passes + run$passes
      more$dropped <- more$dropped + run$dropped
      run <- more
      ll[best] <- run$loglik
    }
  }
  tab <- data.frame(
    start = seq_len(starts), type = types, logLik = ll,
    k = vapply(runs, function(r) length(r$par$prop), 1L),
    iterations = vapply(runs, function(r) r$iterations, 1L),
    converged = vapply(runs, function(r) r$converged, TRUE))
  tab$iterations[best] <- run$iterations
  tab$converged[best] <- run$converged
  par <- run$par
  ord <- order(canonical_mu(par$mu))
  coefs <- cbind(prop = par$prop[ord], mu = canonical_mu(par$mu[ord]),
                 kappa = par$kappa[ord])
  kk <- nrow(coefs)
  rownames(coefs) <- paste0("comp", seq_len(kk))
  capped <- which(coefs[, "kappa"] >= ctrl$kappa_max)
  if (!run$converged) {
    warning(simpleWarning(sprintf(
      "vm_mix: the best start with k = %d did not converge in %d iterations",
      k, ctrl$maxit), call = NULL))
  }
  if (run$dropped > 0L) {
    warning(simpleWarning(sprintf(
      "vm_mix: %d of %d components were dropped as empty (total weight below %s); the fit has %d",
      run$dropped, k, format(ctrl$min_size), kk), call = NULL))
  }
  if (length(capped)) {
    warning(simpleWarning(sprintf(
      "vm_mix: component%s %s reached the concentration cap (kappa_max = %s): it sits on (nearly) a single angle",
      if (length(capped) > 1L) "s" else "", paste(capped, collapse = ", "),
      format(ctrl$kappa_max)), call = NULL))
  }
  info <- mix_vcov(data, coefs, capped, threads)
  structure(list(
    coefficients = coefs, se = info$se, vcov = info$vcov,
    vcov_note = info$note, loglik = run$loglik, df = 3L * kk - 1L,
    nobs = data$total, k = kk, k_requested = k, iterations = run$iterations,
    estep_passes = run$passes,
    converged = run$converged, starts = tab,
    loglik_spread = max(ll, na.rm = TRUE) - min(ll, na.rm = TRUE),
    capped = capped, dropped = run$dropped),
    class = "vm_mix")
}

# Directions in [-pi, pi).
canonical_mu <- function(mu) {
  mu <- atan2(sin(mu), cos(mu))
  mu[mu >= pi] <- -pi
  mu
}

# Gradient of the log-likelihood in the free parameters (prop[-k], mu,
# kappa), from one E-step's sums.
mix_gradient <- function(data, prop, mu, kappa, threads) {
  st <- mix_estep(data, prop, mu, kappa, threads)
  k <- length(prop)
  cm <- cos(mu)
  sm <- sin(mu)
  g_mu <- kappa * (cm * st$s - sm * st$c)
  g_kappa <- cm * st$c + sm * st$s - bessel_a1(kappa) * st$n
  g_prop <- st$n / prop
  c(g_prop[-k] - g_prop[k], g_mu, g_kappa)
}

# Observed information by central differences of the exact gradient; the
# covariance of all 3k parameters, the proportions' through p_k = 1 - sum.
mix_vcov <- function(data, coefs, capped, threads) {
  k <- nrow(coefs)
  prop <- coefs[, "prop"]
  mu <- coefs[, "mu"]
  kappa <- coefs[, "kappa"]
  nf <- 3L * k - 1L
  full_names <- paste0(rep(c("prop", "mu", "kappa"), each = k), seq_len(k))
  na_vcov <- matrix(NA_real_, 3L * k, 3L * k,
                    dimnames = list(full_names, full_names))
  na_se <- coefs
  na_se[] <- NA_real_
  if (length(capped)) {
    return(list(vcov = na_vcov, se = na_se,
                note = "a concentration is at its cap: the fit is not a stationary point"))
  }
  if (any(kappa <= 0)) {
    return(list(vcov = na_vcov, se = na_se,
                note = "a concentration is 0, on the boundary of the parameter space"))
  }
  free <- c(prop[-k], mu, kappa)
  # Steps small against each parameter's scale, and keeping every
  # proportion and concentration positive.
  step <- 1e-4 * c(pmin(prop[-k], 1 - prop[-k], prop[k]),
                   1 / sqrt(pmax(kappa, 1)), kappa)
  unpack <- function(th) {
    p <- th[seq_len(k - 1L)]
    list(prop = c(p, 1 - sum(p)), mu = th[k - 1L + seq_len(k)],
         kappa = th[2L * k - 1L + seq_len(k)])
  }
  h <- matrix(0, nf, nf)
  for (i in seq_len(nf)) {
    up <- free
    dn <- free
    up[i] <- up[i] + step[i]
    dn[i] <- dn[i] - step[i]
    a <- unpack(up)
    b <- unpack(dn)
    h[, i] <- (mix_gradient(data, a$prop, a$mu, a$kappa, threads) -
                 mix_gradient(data, b$prop, b$mu, b$kappa, threads)) /
      (2 * step[i])
  }
  info <- -(h + t(h)) / 2
  ch <- tryCatch(chol(info), error = function(e) NULL)
  if (is.null(ch) || any(!is.finite(info))) {
    return(list(vcov = na_vcov, se = na_se,
                note = "the observed information is singular or not positive definite"))
  }
  v_free <- chol2inv(ch)
  # The 3k parameters are a linear map of the free ones.
  jac <- matrix(0, 3L * k, nf)
  if (k > 1L) {
    jac[seq_len(k - 1L), seq_len(k - 1L)] <- diag(k - 1L)
    jac[k, seq_len(k - 1L)] <- -1
  }
  jac[k + seq_len(2L * k), k - 1L + seq_len(2L * k)] <- diag(2L * k)
  v <- jac %*% v_free %*% t(jac)
  dimnames(v) <- list(full_names, full_names)
  se <- coefs
  se[] <- sqrt(pmax(diag(v), 0))
  if (k == 1L) se[, "prop"] <- 0
  list(vcov = v, se = se, note = NULL)
}
