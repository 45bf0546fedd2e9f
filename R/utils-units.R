# Units and the conventions of `circular` objects, without depending on the
# circular package: its objects keep everything in one attribute, `circularp`
# (units, zero in radians counter-clockwise from east, rotation, template,
# modulo, type). The maths runs in one internal frame -- radians, zero 0,
# counter-clockwise -- and angles go back out in the caller's conventions.

#' Units and `circular` objects
#'
#' How vanomir reads and returns angles.
#'
#' @section Units:
#' [dvm()], [pvm()], [qvm()], [rvm()], their mixture counterparts
#' [dvm_mix()], [pvm_mix()] and [rvm_mix()], and the fits [vm_fit()] and
#' [vm_mix()] take `units = c("radians", "degrees")`, radians by default. The maths runs in radians; angles come back in the
#' units they came in. A fit to data in degrees gives `mu`, its standard
#' error and its row and column of `vcov()` in degrees; `kappa` is unitless.
#' `dvm(..., units = "degrees")` is the density per degree (per radian times
#' \eqn{\pi/180}{pi/180}, so it integrates to 1 over 360 degrees), and a
#' fit's `logLik()` is that of the per-degree density, so `AIC()` compares
#' fits in the same units. (`circular::dvonmises()` returns a density per
#' radian even for data in degrees.)
#'
#' @section Objects of class `circular`:
#' The conventions of the circular package's objects live in one attribute,
#' `circularp`: `units` (radians, degrees or hours), `zero` (in radians,
#' counter-clockwise from the positive x axis), `rotation` (`"counter"` or
#' `"clock"`), `template`, `modulo` and `type`. vanomir reads it without
#' depending on that package: an angle \eqn{v} stands for \eqn{zero + s\,v}
#' radians (\eqn{s = -1} clockwise) once \eqn{v} is in radians. Results
#' that are angles (draws from [rvm()] with a circular `mu`; a fit's `mu`,
#' as a plain number) are in the object's own units, zero and rotation;
#' results that are not angles (densities, log-likelihoods) carry no
#' `circular` class. An explicit `units` that disagrees with the object's is
#' an error.
#'
#' @section Angles that look like degrees:
#' A fit (or test) given plain numbers without `units` warns when they
#' cannot sensibly be radians: every finite value within \eqn{[-360, 360]}
#' and together spanning more than \eqn{2\pi}{2 pi}. Say `units =
#' "degrees"` if they are degrees, or `units = "radians"` to silence it.
#' Density functions never warn: `curve(dvm(x), 0, 4 * pi)` is legitimate.
#'
#' @examples
#' deg <- c(350, 5, 10, 355, 0, 20)
#' coef(vm_fit(deg, units = "degrees"))
#' coef(vm_fit(deg * pi / 180))            # the same, in radians
#' integrate(dvm, 0, 360, mu = 30, kappa = 2, units = "degrees")$value
#' # A circular object (built by hand here): compass degrees.
#' compass <- structure(c(80, 95, 100, 85),
#'   circularp = list(type = "angles", units = "degrees",
#'                    template = "geographics", modulo = "2pi",
#'                    zero = pi / 2, rotation = "clock"),
#'   class = c("circular", "numeric"))
#' coef(vm_fit(compass))                    # mu as a compass bearing
#' @name vanomir-units
NULL

unit_choices <- c("radians", "degrees")

# Radians per unit.
unit_scale <- function(conv) {
  switch(conv$units, radians = 1, degrees = pi / 180, hours = pi / 12)
}

full_turn <- function(conv) 2 * pi / unit_scale(conv)

is_circular <- function(x) {
  inherits(x, "circular") || !is.null(attr(x, "circularp"))
}

plain_conv <- function(units) {
  list(units = units, zero = 0, rotation = "counter", template = "none",
       modulo = "asis", type = "angles", circular = FALSE)
}

# The conventions of a circular object, checked: a malformed attribute must
# not turn into silently wrong angles.
circular_conv <- function(x, name, call) {
  cp <- attr(x, "circularp")
  if (is.null(cp)) cp <- list()
  get <- function(field, default) {
    v <- cp[[field]]
    if (is.null(v)) default else v
  }
  units <- get("units", "radians")
  zero <- get("zero", 0)
  rotation <- get("rotation", "counter")
  if (!is.character(units) || length(units) != 1L ||
      !units %in% c("radians", "degrees", "hours")) {
    arg_error(sprintf(
      "'%s' is a circular object whose units are not radians, degrees or hours",
      name), call)
  }
  if (!is.numeric(zero) || length(zero) != 1L || !is.finite(zero)) {
    arg_error(sprintf("'%s' is a circular object with an invalid zero", name),
              call)
  }
  if (!is.character(rotation) || length(rotation) != 1L ||
      !rotation %in% c("counter", "clock")) {
    arg_error(sprintf(
      "'%s' is a circular object whose rotation is not \"counter\" or \"clock\"",
      name), call)
  }
  list(units = units, zero = as.double(zero), rotation = rotation,
       template = get("template", "none"), modulo = get("modulo", "asis"),
       type = get("type", "angles"), circular = TRUE)
}

# The `units` argument: the default vector means radians; otherwise one
# string, partially matched.
check_units <- function(units, call = sys.call(-1L)) {
  check_choice(units, "units", unit_choices, call)
}

# From conventions to the internal frame, and back.
to_internal <- function(v, conv) {
  s <- if (conv$rotation == "clock") -1 else 1
  # as.double() returns a plain double vector as it is, without a copy.
  r <- as.double(v)
  if (!is.null(attributes(r))) attributes(r) <- NULL
  if (conv$units != "radians") r <- r * unit_scale(conv)
  if (conv$zero == 0 && s == 1) r else conv$zero + s * r
}

from_internal <- function(r, conv) {
  s <- if (conv$rotation == "clock") -1 else 1
  r <- as.double(r)
  if (conv$zero != 0 || s != 1) r <- s * (r - conv$zero)
  # No copy of a long vector in radians.
  if (conv$units == "radians") r else r / unit_scale(conv)
}

# Attributes of x to put back on per-angle results that are not angles:
# everything but the circular class and its conventions.
plain_attrs <- function(x) {
  at <- attributes(x)
  at$circularp <- NULL
  if (!is.null(at$class)) {
    cl <- setdiff(at$class, c("circular", "numeric", "integer", "double"))
    at$class <- if (length(cl)) cl else NULL
  }
  if (length(at)) at else NULL
}

# Data that cannot sensibly be radians: every finite value within a full turn
# in degrees of zero, and together spanning more than 2 pi.
looks_like_degrees <- function(x) {
  # min() and max() with na.rm make no copy of a long vector, as range()
  # does. Data with an infinite value are not fitted anyway.
  rng <- suppressWarnings(c(min(x, na.rm = TRUE), max(x, na.rm = TRUE)))
  all(is.finite(rng)) && rng[1L] >= -360 && rng[2L] <= 360 &&
    rng[2L] - rng[1L] > 2 * pi
}

angles_in <- function(x, units = unit_choices, missing_units = FALSE,
                      warn = FALSE, name = "x", call = sys.call(-1L)) {
  check_numeric(x, name, call)
  if (is_circular(x)) {
    conv <- circular_conv(x, name, call)
    if (!missing_units) {
      u <- check_units(units, call)
      if (u != conv$units) {
        arg_error(sprintf(
          "'units' is \"%s\" but '%s' is a circular object in %s", u, name,
          conv$units), call)
      }
    }
  } else {
    conv <- plain_conv(check_units(units, call))
    if (warn && missing_units && looks_like_degrees(x)) {
      warning(simpleWarning(sprintf(paste0(
        "the angles in '%s' look like degrees (they span more than 2 pi); ",
        "say units = \"degrees\" if they are, or units = \"radians\" to ",
        "silence this"), name), call = call))
    }
  }
  list(x = to_internal(x, conv), conv = conv, attrs = plain_attrs(x))
}

units_conv <- function(units = unit_choices, mu = NULL, call = sys.call(-1L)) {
  if (!is.null(mu) && is_circular(mu)) return(circular_conv(mu, "mu", call))
  plain_conv(check_units(units, call))
}

# A parameter angle given in `conv`, or a circular object in its own.
param_in <- function(mu, conv, name = "mu", call = sys.call(-1L)) {
  if (is_circular(mu)) conv <- circular_conv(mu, name, call)
  to_internal(unclass(mu), conv)
}

angles_out <- function(r, conv, wrap = TRUE, circular = conv$circular) {
  v <- from_internal(r, conv)
  if (wrap) {
    # Only angles outside the interval are reduced, so that one inside it
    # (a tiny mean direction, say) keeps every digit.
    turn <- full_turn(conv)
    if (identical(conv$modulo, "2pi")) {
      out <- which(!(v >= 0 & v < turn))
      v[out] <- v[out] %% turn
      v[v >= turn] <- 0
    } else {
      # (-half, half]: the convention of atan2.
      out <- which(!(v > -turn / 2 & v <= turn / 2))
      v[out] <- turn / 2 - (turn / 2 - v[out]) %% turn
    }
  }
  if (isTRUE(circular)) v <- as_circular(v, conv)
  v
}

# Angles v in `conv` as a circular object of the circular package's form.
as_circular <- function(v, conv) {
  attr(v, "circularp") <- conv[c("type", "units", "template", "modulo",
                                 "zero", "rotation")]
  class(v) <- c("circular", "numeric")
  v
}

# Angle differences and their spreads carry units but neither zero nor sign.
difference_out <- function(d, conv) d / unit_scale(conv)

density_out <- function(d, conv, log = FALSE) {
  s <- unit_scale(conv)
  if (s == 1) d else if (log) d + log(s) else d * s
}

# A fit computed in the internal frame, expressed in `conv`: mu, its row and
# column of vcov, and the log-likelihood of the per-unit density.
fit_in_units <- function(fit, conv) {
  s <- unit_scale(conv)
  cf <- fit$coefficients
  cf[["mu"]] <- angles_out(cf[["mu"]], conv, circular = FALSE)
  fit$coefficients <- cf
  if (s != 1) {
    vc <- fit$vcov
    vc["mu", ] <- vc["mu", ] / s
    vc[, "mu"] <- vc[, "mu"] / s
    fit$vcov <- vc
    n <- if (!is.null(fit$weights)) sum(fit$weights) else fit$nobs
    fit$loglik <- fit$loglik + n * log(s)
    if (!is.null(fit$score)) fit$score[["mu"]] <- fit$score[["mu"]] * s
  }
  if (!is.null(fit$score) && conv$rotation == "clock") {
    fit$score[["mu"]] <- -fit$score[["mu"]]
  }
  fit$conventions <- conv
  fit
}

# The conventions of a fit's or statistics' angles; radians for objects made
# before they were recorded.
conventions_of <- function(x) {
  if (is.null(x$conventions)) plain_conv("radians") else x$conventions
}
