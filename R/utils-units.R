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
#' [dvm_mix()], [pvm_mix()] and [rvm_mix()], the fits [vm_fit()] and
#' [vm_mix()], [vm_stats()] and the tests take `units = "radians"` (the
#' default), `"degrees"` or `"hours"` (24 to the turn, as on a clock). The
#' maths runs in radians; angles come back in the units they came in. A fit to data in degrees gives `mu`, its standard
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
#' @section Axial data:
#' Axes (orientations without a sense: the long axes of pebbles, a fault's
#' strike) are marked in `circular` objects by `type = "directions"`.
#' vanomir reads such an object as axes: each angle is doubled, the maths
#' runs on the doubled angles, and directions come back halved, so a fit's
#' `mu` is the mean axis (a value and the one half a turn away are the same
#' axis) and `kappa` is the concentration of the doubled angles; `mu`'s
#' standard error, residuals and intervals are halved with it, and densities
#' and log-likelihoods are those of the axes, per unit (a density integrates
#' to 1 over half a turn). [rayleigh_test()] is then the test of uniformity
#' of the axes. Plain numbers are never taken for axes: to fit axes given
#' as numbers, make them such an object, or double them, fit, and halve the
#' mean direction.
#'
#' @section Ranges:
#' The fitted and summarised directions -- `mu` in `coef()`, `summary()`,
#' `fitted()`, `tidy()` and the statistics' fits of [vm_fit()], the
#' components' `mu` of [vm_mix()] -- are plain numbers
#' \itemize{
#'   \item in \eqn{(-\pi, \pi]}{(-pi, pi]} for radians (the range of
#'     `atan2()`);
#'   \item in \eqn{[0, 360)} for degrees and \eqn{[0, 24)} for hours, as
#'     compass bearings and clock times are read;
#'   \item for a `circular` object whose `modulo` is `"2pi"`, in \eqn{[0,
#'     \mathrm{turn})}{[0, turn)} whatever its units; `"pi"`, in \eqn{[0,
#'     \mathrm{turn}/2)}{[0, turn / 2)}; `"asis"` (that package's default)
#'     says nothing, so the units decide as above.
#' }
#' For axes the turn is half that of the units: a mean axis in degrees lies
#' in \eqn{[0, 180)}, in radians in \eqn{(-\pi/2, \pi/2]}{(-pi/2, pi/2]}.
#' A direction closer to 0, on either side, than 4 times the machine
#' epsilon of a turn (about \eqn{3 \times 10^{-13}}{3e-13} degrees: the
#' precision with which \eqn{[0, 360)} holds a direction just below 360)
#' is rounding noise and is 0, so a sample symmetric about 0 prints `mu` as 0, never as
#' 359.9999999999999 or 5.7e-15.
#'
#' An interval for `mu` ([confint.vm_fit()], `summary()`, `tidy()`) is
#' \eqn{\hat\mu \mp \delta}{mu -+ delta} around the direction in that range,
#' its ends not reduced: the lower end never exceeds the upper, the
#' estimate lies between them, and an end below 0 or beyond the turn says
#' that the interval straddles 0 (a fit at 2 degrees with an interval from
#' -5 to 9 degrees covers 355 to 9). Draws ([rvm()], `simulate()`) and
#' quantiles ([qvm()]) keep the ranges documented with them.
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
#' # Clock times: the mean arrival just before midnight, not at -0.5 hours.
#' coef(vm_fit(c(22, 23.5, 0.5, 1, 23), units = "hours"))
#' # Axes: 10 and 190 degrees are one axis.
#' axes <- structure(c(10, 190, 15, 5, 185),
#'   circularp = list(type = "directions", units = "degrees",
#'                    template = "none", modulo = "asis", zero = 0,
#'                    rotation = "counter"),
#'   class = c("circular", "numeric"))
#' coef(vm_fit(axes))
#' @name vanomir-units
NULL

unit_choices <- c("radians", "degrees", "hours")

# Radians per unit of the angle the maths works on: for axial data the
# doubled axis, so that every conversion, density and half turn below
# follows from this one number.
unit_scale <- function(conv) {
  s <- switch(conv$units, radians = 1, degrees = pi / 180, hours = pi / 12)
  if (isTRUE(conv$axial)) 2 * s else s
}

# One turn of the angle the maths works on, in the data's units: for axial
# data half a turn of the units.
full_turn <- function(conv) 2 * pi / unit_scale(conv)

is_circular <- function(x) {
  inherits(x, "circular") || !is.null(attr(x, "circularp"))
}

plain_conv <- function(units) {
  list(units = units, zero = 0, rotation = "counter", template = "none",
       modulo = "asis", type = "angles", axial = FALSE, circular = FALSE)
}

# The conventions of a circular object, checked: a malformed attribute must
# not turn into silently wrong angles.
circular_conv <- function(x, name, call) {
  cp <- attr(x, "circularp")
  if (is.null(cp)) cp <- list()
  if (!is.list(cp)) {
    arg_error(sprintf(
      "'%s' is a circular object whose 'circularp' attribute is not a list, but %s",
      name, describe_type(cp)), call)
  }
  get <- function(field, default) {
    v <- cp[[field]]
    if (is.null(v)) default else v
  }
  units <- get("units", "radians")
  zero <- get("zero", 0)
  rotation <- get("rotation", "counter")
  type <- get("type", "angles")
  modulo <- get("modulo", "asis")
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
  if (!is.character(type) || length(type) != 1L ||
      !type %in% c("angles", "directions")) {
    arg_error(sprintf(
      "'%s' is a circular object whose type is not \"angles\" or \"directions\"",
      name), call)
  }
  if (!is.character(modulo) || length(modulo) != 1L ||
      !modulo %in% c("asis", "2pi", "pi")) {
    arg_error(sprintf(
      "'%s' is a circular object whose modulo is not \"asis\", \"2pi\" or \"pi\"",
      name), call)
  }
  # The circular package marks axes (orientations without a sense, such as
  # the long axes of pebbles) as type "directions".
  list(units = units, zero = as.double(zero), rotation = rotation,
       template = get("template", "none"), modulo = modulo, type = type,
       axial = identical(type, "directions"), circular = TRUE)
}

# The `units` argument: the default vector means radians; otherwise one
# string, partially matched.
check_units <- function(units, call = sys.call(-1L)) {
  check_choice(units, "units", unit_choices, call)
}

# The zero in the frame the maths works on: doubled with the axes.
internal_zero <- function(conv) {
  if (isTRUE(conv$axial)) 2 * conv$zero else conv$zero
}

# From conventions to the internal frame, and back.
to_internal <- function(v, conv) {
  s <- if (conv$rotation == "clock") -1 else 1
  zero <- internal_zero(conv)
  # as.double() returns a plain double vector as it is, without a copy.
  r <- as.double(v)
  if (!is.null(attributes(r))) attributes(r) <- NULL
  if (conv$units != "radians") r <- r * unit_scale(conv)
  if (zero == 0 && s == 1) r else zero + s * r
}

from_internal <- function(r, conv) {
  s <- if (conv$rotation == "clock") -1 else 1
  zero <- internal_zero(conv)
  r <- as.double(r)
  if (zero != 0 || s != 1) r <- s * (r - zero)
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
  range_looks_like_degrees(rng[1L], rng[2L])
}

# The same from the least and greatest non-missing value (Inf and -Inf when
# there is none), as the resultant pass finds them.
range_looks_like_degrees <- function(lo, hi) {
  is.finite(lo) && is.finite(hi) && lo >= -360 && hi <= 360 && hi - lo > 2 * pi
}

degrees_warning <- function(name, call) {
  warning(simpleWarning(sprintf(paste0(
    "the angles in '%s' look like degrees (they span more than 2 pi); ",
    "say units = \"degrees\" if they are, or units = \"radians\" to ",
    "silence this"), name), call = call))
}

# After angles_in(..., defer_degrees = TRUE): the degrees warning from the
# range that the native pass found (st$lo, st$hi), when one is due.
warn_if_degrees <- function(ang, st, name, call) {
  if (isTRUE(ang$check_degrees) && range_looks_like_degrees(st$lo, st$hi)) {
    degrees_warning(name, call)
  }
}

# `sample`: x is a sample that a fit or a test pools into one estimate, so
# anything that is not a plain vector of angles is refused rather than
# pooled. `warn`: the degrees warning, for the fits and tests; with
# `defer_degrees` it is left to the caller's native pass (warn_if_degrees(),
# when `check_degrees` says so), which finds the range without a pass in R.
# `keep`: a double vector already in the internal frame is returned as it
# is, attributes and all (for the native passes, which read only its values),
# rather than copied to drop them.
angles_in <- function(x, units = unit_choices, missing_units = FALSE,
                      warn = FALSE, name = "x", call = sys.call(-1L),
                      sample = warn, defer_degrees = FALSE, keep = FALSE) {
  check_numeric(x, name, call)
  if (sample) check_sample(x, name, call)
  check_degrees <- FALSE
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
    conv <- if (missing_units) plain_conv("radians")
            else plain_conv(check_units(units, call))
    check_degrees <- warn && missing_units
    if (check_degrees && !defer_degrees) {
      check_degrees <- FALSE
      if (looks_like_degrees(x)) degrees_warning(name, call)
    }
  }
  as_is <- keep && is.double(x) && conv$units == "radians" &&
    !isTRUE(conv$axial) && conv$zero == 0 && conv$rotation == "counter"
  list(x = if (as_is) x else to_internal(x, conv), conv = conv,
       attrs = plain_attrs(x), check_degrees = check_degrees)
}

# A sample of angles: numbers (TRUE and FALSE are no angles; a logical
# vector of NA alone is only missing values), in a vector or a single column
# or row (the columns of a matrix would be pooled into one sample).
check_sample <- function(x, name, call) {
  if (is.logical(x) && !all(is.na(x))) {
    arg_error(sprintf("'%s' must be numeric angles, not logical", name), call)
  }
  d <- dim(x)
  if (length(d) > 1L && sum(d > 1L) > 1L) {
    arg_error(sprintf(paste0(
      "'%s' must be a vector of angles, not a %s %s (its values would be ",
      "pooled into one sample)"), name, paste(d, collapse = " x "),
      if (length(d) == 2L) "matrix" else "array"), call)
  }
  invisible(x)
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
      v <- reduce_from_zero(v, turn)
    } else {
      v <- reduce_signed(v, turn)
    }
  }
  if (isTRUE(circular)) v <- as_circular(v, conv)
  v
}

# Into (-period / 2, period / 2]: the convention of atan2.
reduce_signed <- function(v, period) {
  if (length(v) == 1L && !is.na(v) && v > -period / 2 && v <= period / 2) {
    return(v)
  }
  out <- which(!(v > -period / 2 & v <= period / 2))
  v[out] <- period / 2 - (period / 2 - v[out]) %% period
  v
}

# Into [0, period). A mean direction is uncertain by tens of eps radians
# (the rounding of the conversion to radians and of cos and sin), so one
# within 4 ulps of the period (about 25 eps radians short of it) cannot be
# told from 0, and reads as 0 rather than as 359.9999999999999 degrees.
reduce_from_zero <- function(v, period) {
  out <- which(!(v >= 0 & v < period))
  v[out] <- v[out] %% period
  v[which(v >= period * (1 - 4 * .Machine$double.eps))] <- 0
  v
}

# Fitted and summarised directions (the mean directions of fits and
# mixtures, and so the centres of their intervals), as plain numbers in the
# range the data's conventions call for: see "Ranges" in ?vanomir-units.
direction_out <- function(r, conv) {
  in_direction_range(from_internal(r, conv), conv)
}

# Directions v, already in the data's units and conventions, into that
# range (also the labels of the axes of the linear plots).
in_direction_range <- function(v, conv) {
  turn <- full_turn(conv)
  # One turn of the units themselves (for axes, twice the turn of the
  # doubled angle).
  units_turn <- if (isTRUE(conv$axial)) 2 * turn else turn
  # A circular object's modulo "asis" (its package's default) says nothing
  # about a range, so the units decide.
  range <- switch(if (isTRUE(conv$circular)) conv$modulo else "asis",
                  "2pi" = "turn", pi = "half",
                  if (conv$units == "radians") "signed" else "turn")
  period <- switch(range, signed = NA, turn = turn, half = units_turn / 2)
  if (is.na(period)) return(reduce_signed(v, turn))
  v <- reduce_from_zero(v, period)
  # Just above 0 the same noise as just below it (where it reads as 0 above)
  # is no direction either: both sides of 0 read alike.
  v[which(v < period * 4 * .Machine$double.eps)] <- 0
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
  if (identical(conv$units, "radians") && !isTRUE(conv$circular) &&
      !isTRUE(conv$axial) && identical(conv$zero, 0) &&
      identical(conv$rotation, "counter")) {
    # Plain radians: mu in (-pi, pi], nothing else changes.
    fit$coefficients[["mu"]] <- reduce_signed(fit$coefficients[["mu"]], 2 * pi)
    fit$conventions <- conv
    return(fit)
  }
  s <- unit_scale(conv)
  cf <- fit$coefficients
  cf[["mu"]] <- direction_out(cf[["mu"]], conv)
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
