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
#' are computed in the pass, as each piece of the angles is read, so that no
#' copy of the data is kept.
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
#' stationary point of the likelihood). A component whose total posterior
#' weight falls below `control$min_size` angles (one angle by default: the
#' weight of the lightest angle, so that the rule does not depend on the
#' scale of the weights) is dropped with a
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
#' proportions, the directions and the concentrations), in closed form from
#' one pass over the angles: each angle's Hessian is that of its components'
#' log-densities weighted by the posteriors, plus the posterior spread of
#' their scores. The last proportion's variance follows from the others'. Where the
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
#'   many times (whole weights need not be, though). Only their ratios
#'   matter to the estimates: weights multiplied by any positive constant,
#'   however large or small, give the same fit, with the log-likelihood,
#'   `nobs` and the inverse of the covariance multiplied by that constant.
#' @param starts Number of starts, a whole number from 1 to 1000; or starting values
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
#'   in angles: multiples of the weight of the lightest angle, which is 1
#'   without weights; 1), `posterior` (keep the n by k matrix of posterior
#'   probabilities in the fit, `FALSE`).
#' @param units Units of the angles, `"radians"` (the default), `"degrees"`
#'   or `"hours"`; for a `circular` object they, its zero and its rotation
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
#'   `loglik_spread` (best minus worst optimum over the starts),
#'   `loglik_trace` (the log-likelihood at the start and after each
#'   accelerated cycle of the last EM run: that of the only start, or the
#'   refinement of the best of several), `capped` and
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
                   units = c("radians", "degrees", "hours")) {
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
    starts <- check_start_count(starts, call)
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
  na.action <- check_na_action(na.action, parent.frame(), call)
  y <- as.double(y)
  weights <- check_weights(weights, length(y), call = call)
  if (is.null(weights)) {
    # One native pass counts the missing angles (an infinite one makes C
    # NaN), so that data without them go to the fit as they are: no logical
    # vectors as long as y, no copy. The standard actions return such data
    # unchanged; any other is called as always.
    pass <- vm_resultant(y, threads = threads, call = call)
    omitted <- NULL
    if (pass$n_missing > 0 || !standard_na_action(na.action)) {
      y <- na.action(y)
      omitted <- attr(y, "na.action")
      y <- as.double(y)
      if (anyNA(y)) na_left_error("y", call)
    }
    if (!is.finite(pass$C)) infinite_error("y", call)
    w <- NULL
  } else {
    frame <- na.action(data.frame(y = y, w = weights))
    omitted <- attr(frame, "na.action")
    y <- as.double(frame$y)
    w <- as.double(frame$w)
    if (anyNA(y)) na_left_error("y", call)
    if (any(!is.finite(y))) infinite_error("y", call)
  }
  if (!is.null(w) && any(w == 0)) {
    keep <- w > 0
    y <- y[keep]
    w <- w[keep]
  }
  n <- length(y)
  if (n == 0L) arg_error("'y' holds no angles (with positive weight)", call)
  distinct <- count_distinct(y, max(ks))
  if (distinct < 2L) {
    one_angle_error("y", call)
  }
  if (max(ks) > distinct) {
    arg_error(sprintf(
      "'k' must not exceed the number of distinct angles (%d), not %d",
      distinct, max(ks)), call)
  }
  # Only the ratios of the weights matter. Far from 1 they enter the fit
  # divided by a power of two, exactly, so that no sum or square of sums
  # leaves the double range however large or small they are; `unit`, the
  # lightest angle's weight, is what one angle counts for. mix_fit_k()
  # scales the log-likelihood, nobs and covariance back.
  scale <- weight_scale(w)
  ws <- if (!is.null(w)) w / scale
  # The E-step takes the angles' cosines and sines as it reads them, on
  # its threads: about a fifth more per pass (1.6 ms per 1e6 angles) than
  # reading them kept, which computing them once, serially, in R costs
  # over a dozen passes, and no two more vectors as long as y.
  data <- list(y = y, w = ws,
               total = if (is.null(w)) n else sum(ws),
               unit = if (is.null(w)) 1 else min(ws), scale = scale)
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
    sel$AIC <- aic(sel$logLik, sel$df)
    sel$BIC <- bic(sel$logLik, sel$df, fit$nobs)
    best <- which.min(sel$BIC)
    sel$chosen <- seq_along(ks) == best
    fit <- fits[[best]]
    fit$selection <- sel
  }
  if (ctrl$posterior) {
    fit$posterior <- mix_posterior(data$y, fit$coefficients, threads)
  }
  fit <- mix_in_units(fit, conv)
  fit$y <- y
  fit$weights <- w
  fit$na.action <- omitted
  fit$control <- ctrl
  fit$call <- cl
  fit
}

# The missing-value actions of stats, which return data without NA as they
# are.
standard_na_action <- function(f) {
  identical(f, stats::na.omit) || identical(f, stats::na.exclude) ||
    identical(f, stats::na.fail) || identical(f, stats::na.pass)
}
