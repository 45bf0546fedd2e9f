# ggplot2 layers for angles: the rose diagram as a stat and a geom, and the
# polar coordinates of the package's conventions. ggplot2 is suggested, not
# imported, so the ggproto objects are made when a layer is asked for.

need_ggplot2 <- function(call = sys.call(-1L)) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop(simpleError("this needs the ggplot2 package: install.packages(\"ggplot2\")",
                     call))
  }
}

# Petals of one group: the angles wrapped to [0, turn), counted (or their
# weights summed) in `bins` equal arcs; the radius on the area scale is the
# square root of the density, so that a petal's area is its share.
rose_petals <- function(x, w, bins, turn, area) {
  keep <- is.finite(x)
  x <- x[keep] %% turn
  w <- if (is.null(w)) rep(1, length(x)) else w[keep]
  width <- turn / bins
  cell <- pmin(floor(x / width), bins - 1) + 1
  count <- tabulate_weights(cell, w, bins)
  total <- sum(count)
  density <- if (total > 0) count / (total * width) else count
  data.frame(x = (seq_len(bins) - 0.5) * width, count = count,
             density = density, width = width,
             y = if (area) sqrt(density) else density)
}

tabulate_weights <- function(cell, w, bins) {
  out <- numeric(bins)
  s <- rowsum(w, cell, reorder = TRUE)
  out[as.integer(rownames(s))] <- s[, 1L]
  out
}

stat_rose_proto <- function() {
  ggplot2::ggproto(
    "StatRose", ggplot2::Stat,
    required_aes = "x",
    default_aes = ggplot2::aes(weight = NULL),
    dropped_aes = "weight",
    compute_group = function(data, scales, bins = 16L, units = "radians",
                             scale = "area") {
      rose_petals(data$x, data$weight, bins,
                  full_turn(plain_conv(units)), scale == "area")
    }
  )
}

#' Rose diagrams and circular coordinates for ggplot2
#'
#' `geom_rose()` (and `stat_rose()`, the statistic behind it) draws a rose
#' diagram of the angles mapped to the `x` aesthetic: petals over `bins`
#' equal arcs of the circle, by group and facet as ggplot2 layers are.
#' `coord_circ()` puts a plot in polar coordinates with the package's
#' conventions: where the zero direction points and which way angles turn
#' ([vanomir-units]), or the compass (`template = "geographics"`: north up,
#' clockwise).
#'
#' On the default area scale a petal's radius is the square root of the
#' density of its arc, so that its area, not its length, is proportional to
#' its share of the angles (a radius proportional to the counts overstates
#' the larger petals); the radius axis of `coord_circ()` is labelled in the
#' density itself. A fitted density `f` drawn over the petals on this scale
#' has radius `sqrt(f)`, as [autoplot.vm_fit()] draws it.
#'
#' @param mapping,data,position,show.legend,inherit.aes,na.rm,... As for
#'   ggplot2's layers ([ggplot2::geom_bar()]): map the angles to `x`, and
#'   optionally `weight`, `fill` and `group`.
#' @param bins Number of petals, a whole number `>= 2`.
#' @param units Units of the angles: `"radians"`, `"degrees"` or `"hours"`.
#' @param scale `"area"` (the default: radius the square root of the
#'   density) or `"radius"` (radius the density).
#' @param geom,stat The geom or stat to pair with.
#' @return A ggplot2 layer (`coord_circ()`: a list of a coordinate system
#'   and the matching `x` scale), to add to a plot with `+`.
#'   `stat_rose()` computes `count`, `density`, `width` and `y` (the radius).
#' @examplesIf requireNamespace("ggplot2", quietly = TRUE)
#' library(ggplot2)
#' d <- data.frame(dir = wind, half = rep(c("first", "second"), each = 155))
#' ggplot(d, aes(dir, fill = half)) +
#'   geom_rose(bins = 24, alpha = 0.6, position = "identity") +
#'   coord_circ()
#' @name geom_rose
#' @export
geom_rose <- function(mapping = NULL, data = NULL, stat = "rose",
                      position = "stack", ..., bins = 16L,
                      units = c("radians", "degrees", "hours"),
                      scale = c("area", "radius"), na.rm = FALSE,
                      show.legend = NA, inherit.aes = TRUE) {
  need_ggplot2()
  rose_layer(mapping, data, stat, ggplot2::GeomBar, position, bins, units,
             scale, na.rm, show.legend, inherit.aes, list(...),
             sys.call())
}

#' @rdname geom_rose
#' @export
stat_rose <- function(mapping = NULL, data = NULL, geom = "bar",
                      position = "stack", ..., bins = 16L,
                      units = c("radians", "degrees", "hours"),
                      scale = c("area", "radius"), na.rm = FALSE,
                      show.legend = NA, inherit.aes = TRUE) {
  need_ggplot2()
  rose_layer(mapping, data, "rose", geom, position, bins, units, scale,
             na.rm, show.legend, inherit.aes, list(...), sys.call())
}

rose_layer <- function(mapping, data, stat, geom, position, bins, units,
                       scale, na.rm, show.legend, inherit.aes, dots, call) {
  bins <- check_bins(bins, call = call)
  units <- check_choice(units, "units", c("radians", "degrees", "hours"),
                        call)
  scale <- check_choice(scale, "scale", c("area", "radius"), call)
  if (identical(stat, "rose")) stat <- stat_rose_proto()
  ggplot2::layer(
    data = data, mapping = mapping, stat = stat, geom = geom,
    position = position, show.legend = show.legend,
    inherit.aes = inherit.aes,
    params = c(list(bins = bins, units = units, scale = scale,
                    na.rm = na.rm), dots))
}

#' @rdname geom_rose
#' @param zero Where the angle 0 points, in radians counter-clockwise from
#'   east (the convention of [vanomir-units]); `0` by default.
#' @param rotation `"counter"` (the default) or `"clock"`.
#' @param template `"none"`, or `"geographics"` for the compass (north up,
#'   clockwise), which sets `zero` and `rotation`.
#' @export
coord_circ <- function(units = c("radians", "degrees", "hours"), zero = 0,
                       rotation = c("counter", "clock"),
                       template = c("none", "geographics"), scale = c("area", "radius")) {
  need_ggplot2()
  call <- sys.call()
  units <- check_choice(units, "units", c("radians", "degrees", "hours"),
                        call)
  scale <- check_choice(scale, "scale", c("area", "radius"), call)
  template <- check_choice(template, "template", c("none", "geographics"),
                           call)
  conv <- plain_conv(units)
  conv$template <- template
  disp <- plot_frame(template, if (template == "none") zero,
                     if (template == "none") rotation[1L], conv, call)
  turn <- full_turn(conv)
  labels <- quarter_labels(disp$template, conv)
  # coord_polar turns its start and its angles the way of `direction` from
  # 12 o'clock; the data's angle v is drawn at zero + sign * v
  # counter-clockwise from east.
  list(
    ggplot2::coord_polar(theta = "x", start = disp$sign * (disp$zero - pi / 2),
                         direction = -disp$sign),
    ggplot2::scale_x_continuous(limits = c(0, turn),
                                breaks = turn * (0:3) / 4,
                                labels = labels, oob = function(x, ...) x,
                                expand = c(0, 0)),
    ggplot2::scale_y_continuous(
      name = "density",
      labels = if (scale == "area") function(b) format(b^2, digits = 2)
               else ggplot2::waiver()))
}
