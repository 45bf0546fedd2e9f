# A ggplot2 layer of the kernel density estimate of angles, its two ends
# joined, by group and facet.

stat_circ_density_proto <- function() {
  ggplot2::ggproto(
    "StatCircDensity", ggplot2::Stat,
    required_aes = "x",
    default_aes = ggplot2::aes(weight = NULL),
    dropped_aes = "weight",
    compute_group = function(data, scales, bw = "taylor", n = 512L,
                             units = "radians", scale = "density") {
      w <- data$weight
      fit <- circ_kde(data$x %% full_turn(plain_conv(units)), bw = bw, n = n,
                      weights = w, units = units)
      # The grid leaves out the end of the turn: close the curve there.
      x <- c(fit$x, full_turn(plain_conv(units)))
      y <- c(fit$y, fit$y[1L])
      data.frame(x = x, density = y, bw = fit$bw,
                 y = if (scale == "area") sqrt(y) else y)
    }
  )
}

#' Kernel density of angles as a ggplot2 layer
#'
#' The von Mises kernel density estimate of [circ_kde()] (same `bw` choices,
#' and the values its [predict()][predict.circ_kde()] gives) drawn as a
#' curve whose two ends meet, for the angles mapped to `x`, by group and
#' facet; in polar coordinates ([coord_circ()]) or linear ones. With
#' `scale = "area"` the radius is the square root of the density, the scale
#' of [geom_rose()], so the curve lies over the petals.
#'
#' @inheritParams geom_rose
#' @param geom The geom to draw with: `"path"` (the default), or `"area"`
#'   in linear coordinates.
#' @param bw The kernel's concentration or a rule for it, as for
#'   [circ_kde()].
#' @param n Number of grid points, a whole number `>= 2`.
#' @param scale `"density"` (the default: the density per unit of `x`) or
#'   `"area"` (its square root, for an overlay on [geom_rose()]).
#' @return A ggplot2 layer, computing `density`, `bw` and `y`.
#' @examplesIf requireNamespace("ggplot2", quietly = TRUE)
#' library(ggplot2)
#' d <- data.frame(dir = wind, half = rep(c("first", "second"), each = 155))
#' ggplot(d, aes(dir, colour = half)) + stat_circ_density() + coord_circ()
#' ggplot(d, aes(dir)) + geom_rose(bins = 24) +
#'   stat_circ_density(scale = "area", colour = "firebrick") + coord_circ()
#' @export
stat_circ_density <- function(mapping = NULL, data = NULL, geom = "path",
                              position = "identity", ..., bw = "taylor",
                              n = 512L, units = c("radians", "degrees", "hours"),
                              scale = c("density", "area"), na.rm = FALSE,
                              show.legend = NA, inherit.aes = TRUE) {
  need_ggplot2()
  call <- sys.call()
  units <- check_choice(units, "units", c("radians", "degrees", "hours"),
                        call)
  scale <- check_choice(scale, "scale", c("density", "area"), call)
  if (!(is.character(bw) && length(bw) == 1L) &&
      !(is.numeric(bw) && length(bw) == 1L && is.finite(bw) && bw > 0)) {
    arg_error("'bw' must be a rule (\"taylor\", \"ml-cv\", \"ls-cv\") or a positive number",
              call)
  }
  if (!is.numeric(n) || length(n) != 1L || !is.finite(n) || n < 2 ||
      n != round(n)) {
    arg_error("'n' must be a whole number >= 2", call)
  }
  ggplot2::layer(
    data = data, mapping = mapping, stat = stat_circ_density_proto(),
    geom = geom, position = position, show.legend = show.legend,
    inherit.aes = inherit.aes,
    params = c(list(bw = bw, n = as.integer(n), units = units, scale = scale,
                    na.rm = na.rm), list(...)))
}
