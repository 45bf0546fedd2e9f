# The von Mises mixture as a distribution: density and random draws.

# Mixture parameters as three vectors of one length, checked, with mu in
# radians in the internal frame: given in the conventions `conv` (or a
# circular object, read in its own). `prop` may also be a vm_mix fit's
# coefficient matrix (columns prop, mu, kappa).
mix_params <- function(prop, mu, kappa, conv, call) {
  if (is.matrix(prop) && all(c("prop", "mu", "kappa") %in% colnames(prop))) {
    if (!is.null(mu) || !is.null(kappa)) {
      arg_error("'mu' and 'kappa' must be left out when 'prop' is a matrix of coefficients",
                call)
    }
    mu <- prop[, "mu"]
    kappa <- prop[, "kappa"]
    prop <- prop[, "prop"]
  }
  if (is.null(mu) || is.null(kappa)) {
    arg_error("'mu' and 'kappa' must be given", call)
  }
  for (nm in c("prop", "mu", "kappa")) {
    v <- get(nm)
    check_numeric(v, nm, call)
    if (length(v) == 0L || anyNA(v) || any(!is.finite(v))) {
      arg_error(sprintf("'%s' must be a non-empty vector of finite numbers", nm),
                call)
    }
  }
  k <- length(prop)
  if (length(mu) != k || length(kappa) != k) {
    arg_error(sprintf(
      "'prop', 'mu' and 'kappa' must have the same length, not %d, %d and %d",
      k, length(mu), length(kappa)), call)
  }
  if (any(prop < 0) || abs(sum(prop) - 1) > 1e-8) {
    arg_error("'prop' must be >= 0 and sum to 1", call)
  }
  if (any(kappa < 0)) arg_error("'kappa' must be >= 0", call)
  list(prop = as.double(prop) / sum(prop),
       mu = param_in(mu, conv, call = call), kappa = as.double(kappa))
}

#' The von Mises mixture distribution
#'
#' Density, distribution function and random generation for the mixture of
#' von Mises distributions with proportions `prop`, mean directions `mu` and
#' concentrations `kappa`,
#' \eqn{f(x) = \sum_j p_j f_{VM}(x; \mu_j, \kappa_j)}{f(x) = sum_j prop_j
#' dvm(x, mu_j, kappa_j)}.
#'
#' Angles, units and `circular` objects are read as by [dvm()], [pvm()] and
#' [rvm()] (see [vanomir-units]): `x`, `q` and `mu` in `units`, radians by
#' default; a `circular` `x` or `q` in its own units, zero and rotation, and
#' then `mu` and `from` in those conventions too. `dvm_mix` is the density
#' per unit of the angles (per degree for degrees, integrating to 1 over 360
#' degrees), as `dvm` is. So the coefficients of a fit to data in degrees go
#' back in with the data's units: `dvm_mix(x, coef(fit), units = "degrees")`.
#'
#' `pvm_mix` is the weighted sum of the components' [pvm()]: the
#' probability of the arc from `from` counter-clockwise (for a clockwise
#' `circular` object, clockwise) to `q`. By default `from` is half a turn
#' below 0 (\eqn{-\pi}{-pi}, or -180 degrees), so that it is the
#' distribution function on \eqn{[-\pi, \pi)}{[-pi, pi)}; each tail is
#' summed from the components' tails, not taken as one minus the other, and
#' `log.p = TRUE` sums on the log scale.
#'
#' `dvm_mix` sums the components on the log scale (log-sum-exp, one
#' component at a time), so the log-density is finite wherever one component
#' is, however concentrated the others. `rvm_mix` draws each angle's
#' component with [sample.int()], then the angles with [rvm()], each with its
#' component's parameters; both are seeded from R's random number generator,
#' so [set.seed()] makes the draws reproducible, and they are the same for
#' every thread count.
#'
#' @param x Numeric vector of angles in `units`, or a `circular` object.
#' @param q Numeric vector of angles in `units`, or a `circular` object.
#' @param from Where the arc starts, in the units and conventions of `q`,
#'   recycled as in [pvm()]; by default half a turn below 0 (so `-pi` in
#'   radians, `-180` in degrees).
#' @param lower.tail If `TRUE` the probability of the arc from `from` to `q`,
#'   else of the rest of the turn.
#' @param log.p If `TRUE` the natural log of the probability.
#' @param n Number of draws, as in [rvm()].
#' @param prop Mixing proportions, `>= 0`, summing to 1; or a coefficient
#'   matrix with columns `prop`, `mu` and `kappa` (as `coef()` of a
#'   [vm_mix()] fit returns), with `mu` and `kappa` left out.
#' @param mu Mean directions, one per component, in the units and
#'   conventions of the angles (for `rvm_mix`, in `units`, or a `circular`
#'   object whose conventions the draws then take).
#' @param kappa Concentrations `>= 0`, one per component.
#' @param threads Number of threads, as in [dvm()] and [rvm()].
#' @param units Units of the angles, `"radians"` (the default), `"degrees"`
#'   or `"hours"`; see [vanomir-units]. For a `circular` object they come from
#'   the object.
#' @inheritParams dvm
#' @return `dvm_mix`: the density (or log-density) at `x`, per unit of the
#'   angles, with the attributes of `x` but not the `circular` class.
#'   `pvm_mix`: the probabilities, shaped as by [pvm()]. `rvm_mix`: `n`
#'   angles, as [rvm()] returns them (in \eqn{[-\pi, \pi)}{[-pi, pi)} for
#'   radians, \eqn{[-180, 180)} for degrees; a `circular` object when `mu` is
#'   one), with the component of each draw in the attribute `component`.
#' @seealso [vm_mix()], [dvm()], [pvm()], [rvm()].
#' @examples
#' prop <- c(0.7, 0.3)
#' mu <- c(0, 2.5)
#' kappa <- c(3, 20)
#' dvm_mix(c(0, 1, 2.5), prop, mu, kappa)
#' integrate(dvm_mix, -pi, pi, prop = prop, mu = mu, kappa = kappa)$value
#' set.seed(1)
#' y <- rvm_mix(1000, prop, mu, kappa)
#' table(attr(y, "component"))
#' pvm_mix(c(-1, 0, 2.5), prop, mu, kappa)
#' integrate(dvm_mix, -pi, 0, prop = prop, mu = mu, kappa = kappa)$value
#' # In degrees: a fit's coefficients go back in with the data's units.
#' deg <- rvm_mix(400, prop, mu = c(0, 145), kappa, units = "degrees")
#' fit <- vm_mix(deg, units = "degrees", starts = 2, threads = 2)
#' dvm_mix(c(0, 145), coef(fit), units = "degrees")   # per degree
#' integrate(dvm_mix, -180, 180, prop = coef(fit), units = "degrees")$value
#' @export
dvm_mix <- function(x, prop, mu = NULL, kappa = NULL, log = FALSE,
                    threads = getOption("vanomir.threads", 1L),
                    units = c("radians", "degrees", "hours")) {
  check_numeric(x, "x")
  check_true_false(log, "log")
  threads <- check_threads(threads)
  ang <- angles_in(x, units, missing(units))
  p <- mix_params(prop, mu, kappa, ang$conv, sys.call())
  x <- ang$x
  out <- log_sum_exp_over(length(x), which(p$prop > 0), function(j) {
    log(p$prop[j]) + dvm(x, p$mu[j], p$kappa[j], log = TRUE, threads = threads)
  })
  out <- density_out(out, ang$conv, log = TRUE)
  if (!log) out <- exp(out)
  if (anyNA(x)) out <- restore_na(out, x)
  attributes(out) <- ang$attrs
  out
}

#' @rdname dvm_mix
#' @export
pvm_mix <- function(q, prop, mu = NULL, kappa = NULL, from = -pi,
                    lower.tail = TRUE, log.p = FALSE,
                    threads = getOption("vanomir.threads", 1L),
                    units = c("radians", "degrees", "hours")) {
  check_numeric(q, "q")
  if (!missing(from)) check_numeric(from, "from")
  check_true_false(lower.tail, "lower.tail")
  check_true_false(log.p, "log.p")
  threads <- check_threads(threads)
  call <- sys.call()
  ang <- angles_in(q, units, missing(units), name = "q")
  conv <- ang$conv
  p <- mix_params(prop, mu, kappa, conv, call)
  # Half a turn below 0 in the caller's frame: -pi itself in radians.
  if (missing(from)) from <- -full_turn(conv) / 2
  from_r <- param_in(from, conv, "from")
  qq <- ang$x
  if (!is.null(ang$attrs)) attributes(qq) <- ang$attrs
  use <- which(p$prop > 0)
  terms <- lapply(use, function(j) {
    pvm_internal(qq, p$mu[j], p$kappa[j], from_r, conv, lower.tail, log.p,
                 threads, call)
  })
  if (!log.p) {
    out <- terms[[1L]] * p$prop[use[1L]]
    for (i in seq_along(use)[-1L]) out <- out + terms[[i]] * p$prop[use[i]]
    return(out)
  }
  # The log of the weighted sum, by log-sum-exp, so that a far tail keeps its
  # precision beyond the underflow of the probabilities.
  at <- attributes(terms[[1L]])
  out <- log_sum_exp_over(length(terms[[1L]]), seq_along(use), function(i) {
    as.vector(terms[[i]]) + log(p$prop[use[i]])
  })
  attributes(out) <- at
  out
}

#' @rdname dvm_mix
#' @export
rvm_mix <- function(n, prop, mu = NULL, kappa = NULL,
                    threads = getOption("vanomir.threads", 1L),
                    units = c("radians", "degrees", "hours")) {
  call <- sys.call()
  # The same rule as for rvm(): up to R's longest vector.
  n <- draw_count(n, call)
  threads <- check_threads(threads)
  # As rvm(): a circular mu brings the conventions of the draws.
  conv <- units_conv(units, if (!is.matrix(prop)) mu, call)
  p <- mix_params(prop, mu, kappa, conv, call)
  k <- length(p$prop)
  comp <- sample.int(k, n, replace = TRUE, prob = p$prop)
  out <- rvm(n, p$mu[comp], p$kappa[comp], threads = threads)
  out <- angles_out(out, conv, wrap = conv$circular)
  attr(out, "component") <- comp
  out
}
