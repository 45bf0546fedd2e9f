# The circular view shared by the plots of fits and mixtures.

# Where and which way the data's angles are drawn.
plot_frame <- function(template, zero, rotation, conv, call = sys.call(-1L)) {
  if (is.null(template)) {
    template <- if (identical(conv$template, "geographics")) "geographics"
                else "none"
  }
  template <- check_choice(template, "template", c("none", "geographics"),
                           call)
  if (template == "geographics") {
    z <- pi / 2
    r <- "clock"
  } else {
    # A circular object's angles are drawn where they point.
    z <- conv$zero
    r <- conv$rotation
  }
  if (!is.null(zero)) {
    check_number(zero, "zero", call = call)
    z <- as.double(zero)
  }
  if (!is.null(rotation)) {
    r <- check_choice(rotation, "rotation", c("counter", "clock"), call)
  }
  list(template = template, zero = z, sign = if (r == "clock") -1 else 1)
}

# The labels of the quarter turns of the circle drawn; for axes the circle
# is that of the doubled angles, whose quarter turns are eighths of the
# units' turn.
quarter_labels <- function(template, conv) {
  if (isTRUE(conv$axial)) {
    if (template == "geographics") return(c("N", "NE", "E", "SE"))
    return(switch(conv$units,
                  radians = c("0", expression(pi / 4), expression(pi / 2),
                              expression(3 * pi / 4)),
                  degrees = c("0\u00b0", "45\u00b0", "90\u00b0", "135\u00b0"),
                  hours = c("0h", "3h", "6h", "9h")))
  }
  if (template == "geographics") return(c("N", "E", "S", "W"))
  switch(conv$units,
         radians = c("0", expression(pi / 2), expression(pi),
                     expression(3 * pi / 2)),
         degrees = c("0\u00b0", "90\u00b0", "180\u00b0", "270\u00b0"),
         hours = c("0h", "6h", "12h", "18h"))
}

# The text() position (1 below, 2 left, 3 above, 4 right) of a label
# outside the circle at screen angle a.
label_sides <- function(a) {
  ifelse(abs(cos(a)) >= abs(sin(a)), ifelse(cos(a) > 0, 4L, 2L),
         ifelse(sin(a) > 0, 3L, 1L))
}

# The frame of a rose diagram, on the area scale: the outer circle at rmax,
# the uniform density dashed (radius sqrt(1 / pi)), the petals of `radii`
# over the bins `cuts` (in the data's units; empty bins have none), ticks and
# labels at the quarter turns, and the legend `key` (a list of legend()
# arguments) under the circle. Returns the screen angle of a data angle, for
# the curves drawn over the frame.
rose_frame <- function(cuts, radii, rmax, disp, conv, main, col, border, key,
                       ...) {
  screen <- function(a) disp$zero + disp$sign * a * unit_scale(conv)
  graphics::plot.new()
  graphics::title(main = main)
  layout <- rose_layout(rmax, key)
  graphics::plot.window(layout$xlim, layout$ylim, asp = 1)
  circle <- seq(0, 2 * pi, length.out = 361L)
  graphics::lines(rmax * cos(circle), rmax * sin(circle), col = "grey60")
  ref <- sqrt(1 / pi)
  graphics::lines(ref * cos(circle), ref * sin(circle), col = "grey60",
                  lty = 2)
  for (i in seq_along(radii)) {
    if (!(radii[i] > 0)) next
    a <- screen(seq(cuts[i], cuts[i + 1L], length.out = 13L))
    graphics::polygon(c(0, radii[i] * cos(a)), c(0, radii[i] * sin(a)),
                      col = col, border = border, ...)
  }
  sq <- screen((0:3) * full_turn(conv) / 4)
  graphics::segments(rmax * cos(sq), rmax * sin(sq), 1.04 * rmax * cos(sq),
                     1.04 * rmax * sin(sq), col = "grey40")
  # Each label just outside its tick, on the side it points to, so that
  # wide ones ("18h") clear the circle.
  graphics::text(1.04 * rmax * cos(sq), 1.04 * rmax * sin(sq),
                 quarter_labels(disp$template, conv),
                 pos = label_sides(sq),
                 offset = 0.3, xpd = NA)
  do.call(graphics::legend,
          c(list(layout$legend_x, layout$legend_y, xjust = layout$xjust,
                 yjust = layout$yjust, ncol = layout$ncol, bty = "n",
                 cex = legend_cex, xpd = NA),
            key))
  screen
}

# Where a rose diagram and its legend go in the plot region: the circle
# (with its labels, 2.44 rmax across) and the legend under it, in two
# columns if they fit across, else in one; or, where that leaves a larger
# circle (a wide region), the legend in one column to its right. The circle
# is as large as the rest of the region allows. Sizes in inches, from the
# legend's own measure.
rose_layout <- function(rmax, key) {
  pin <- graphics::par("pin")
  graphics::plot.window(c(0, 1), c(0, 1))
  measure <- function(ncol) {
    r <- do.call(graphics::legend,
                 c(list(0, 1, ncol = ncol, plot = FALSE, cex = legend_cex),
                   key))$rect
    c(r$w * pin[1L], r$h * pin[2L])
  }
  ncol <- 2L
  size <- measure(2L)
  if (size[1L] > pin[1L]) {
    ncol <- 1L
    size <- measure(1L)
  }
  gap <- 0.05 * pin[2L]
  across <- 2.44 * rmax
  # Inches per unit: the circle fills the width, or the height that the
  # legend leaves (but never less than half the region's height).
  room <- max(pin[2L] - size[2L] - gap, pin[2L] / 2)
  scale <- min(pin[1L], room) / across
  side <- measure(1L)
  side_gap <- 0.03 * pin[1L]
  beside <- if (side[2L] <= pin[2L]) {
    min(pin[1L] - side[1L] - side_gap, pin[2L]) / across
  } else 0
  if (beside > scale) {
    # The circle and the legend side by side, centred across the region.
    slack <- max(pin[1L] - (across * beside + side_gap + side[1L]), 0)
    left <- -across / 2 - slack / 2 / beside
    return(list(xlim = c(left, left + pin[1L] / beside),
                ylim = c(-1, 1) * pin[2L] / 2 / beside,
                legend_x = across / 2 + side_gap / beside, legend_y = 0,
                xjust = 0, yjust = 0.5, ncol = 1L))
  }
  slack <- max(pin[2L] - (across * scale + gap + size[2L]), 0)
  top <- across / 2 + slack / 2 / scale
  list(xlim = c(-1, 1) * pin[1L] / 2 / scale,
       ylim = c(top - pin[2L] / scale, top),
       legend_x = 0, legend_y = -across / 2 - gap / scale, xjust = 0.5,
       yjust = 1, ncol = ncol)
}

# The most bins a plot draws: a tenth of a degree each. More would be
# invisible, and a careless `bins = 1e9` would allocate gigabytes.
bins_max <- 3600L

# `bins` (or its old name `breaks`) as an integer from 2 to bins_max.
check_bins <- function(x, name = "bins", call = sys.call(-1L)) {
  if (!is_numberish(x) || is.logical(x) || length(x) != 1L || is.na(x) ||
      !is.finite(x) || x != round(x) || x < 2 || x > bins_max) {
    shown <- if (is_numberish(x) && length(x) == 1L) format(x)
             else if (is_numberish(x)) sprintf("of length %d", length(x))
             else describe_type(x)
    arg_error(sprintf("'%s' must be a single whole number from 2 to %d, not %s",
                      name, bins_max, shown), call)
  }
  as.integer(x)
}

# Legends of both kinds of plot, at the size of the axis labels so that
# they stay legible on small figures.
legend_cex <- 0.9

unit_word <- function(units) {
  switch(units, radians = "radian", degrees = "degree", hours = "hour")
}

# Ticks of the linear view over [lo, hi] in the data's units, in the
# current plot window. Degrees and hours are labelled as the directions and
# clock times they stand for, in [0, 360) and [0, 24): an interval centred
# on 350 degrees reads ... 300, 330, 0, 30 ..., whichever way the centre
# itself is written; a tick at the right end that would repeat 0 reads 360
# or 24. The step is the finest whose labels fit side by side.
linear_ticks <- function(lo, hi, conv) {
  units <- conv$units
  if (units == "radians") {
    at <- pretty(c(lo, hi))
    at <- at[at >= lo - 1e-9 & at <= hi + 1e-9]
    return(list(at = at, labels = format(at, trim = TRUE)))
  }
  steps <- if (units == "degrees") c(30, 45, 90, 180) else c(2, 3, 6, 12)
  # Axes turn at half the units' turn.
  turn <- full_turn(conv)
  for (step in steps) {
    at <- seq(ceiling(lo / step - 1e-9) * step, hi + 1e-9, by = step)
    labels <- round(at %% turn, 6)
    labels[labels >= turn] <- 0
    last <- length(at)
    if (last > 1L && labels[last] == 0 && abs(at[last] - hi) < 1e-9 * turn) {
      labels[last] <- turn
    }
    labels <- format(labels, trim = TRUE)
    room <- diff(graphics::par("usr")[1:2]) / length(at)
    if (max(graphics::strwidth(labels)) + 2 * graphics::strwidth("m") <
        room) break
  }
  list(at = at, labels = labels)
}

# The linear view shared by fits and mixtures: a histogram of the densities
# `dens` over `cuts` (in the data's units), with the curves `curves` (a list
# of lists with x, y and the line's col, lwd, lty; `draw = FALSE` for one
# that the caller draws itself), a vertical line `vline` (x, col, lty) and
# the legend `key` (a list of legend() arguments). The legend goes to the
# upper corner where it covers least, and the window is raised until it
# covers no bar or curve. Returns the corner, what legend() returned, the
# top of the vertical line and the axis ticks, invisibly.
linear_view <- function(cuts, dens, curves, key, conv, main, xlab, col,
                        border, vline = NULL, ...) {
  lo <- cuts[1L]
  hi <- cuts[length(cuts)]
  nb <- length(dens)
  graphics::plot.new()
  graphics::plot.window(c(lo, hi), c(0, 1), yaxs = "i")
  inset <- 0.02
  box <- do.call(graphics::legend,
                 c(list("topright", plot = FALSE, inset = inset,
                        cex = legend_cex), key))$rect
  frac <- box$h
  top <- max(dens, unlist(lapply(curves, `[[`, "y")), na.rm = TRUE)
  top <- if (is.finite(top) && top > 0) top * 1.05 else 1
  # Height of what lies under an x interval: bars that overlap it, curve
  # points inside it.
  under <- function(a, b) {
    hb <- dens[cuts[-1L] >= a & cuts[-(nb + 1L)] <= b]
    hc <- unlist(lapply(curves, function(cv) cv$y[cv$x >= a & cv$x <= b]))
    max(0, hb, hc, na.rm = TRUE)
  }
  span <- hi - lo
  need <- function(m) {
    if (frac >= 0.8) return(top)
    max(top, m / ((1 - inset - frac) * 0.97))
  }
  left <- need(under(lo, lo + inset * span + box$w))
  right <- need(under(hi - inset * span - box$w, hi))
  corner <- if (left < right) "topleft" else "topright"
  ytop <- min(left, right)
  graphics::plot.window(c(lo, hi), c(0, ytop), yaxs = "i")
  graphics::title(main = main, xlab = xlab,
                  ylab = sprintf("density (per %s)", unit_word(conv$units)))
  tk <- linear_ticks(lo, hi, conv)
  graphics::axis(1L, at = tk$at, labels = tk$labels)
  graphics::axis(2L)
  graphics::rect(cuts[-(nb + 1L)], 0, cuts[-1L], dens, col = col,
                 border = border, ...)
  legend_args <- c(list(corner, inset = inset, bty = "n", cex = legend_cex),
                   key)
  vtop <- NULL
  if (!is.null(vline)) {
    # The line stops under the legend rather than run through its keys (on
    # a narrow plot the legend reaches past the middle, where the mean
    # direction is).
    r <- do.call(graphics::legend, c(legend_args, plot = FALSE))$rect
    vtop <- if (vline$x >= r$left && vline$x <= r$left + r$w) r$top - r$h
            else ytop
    graphics::segments(vline$x, 0, vline$x, vtop, col = vline$col,
                       lty = vline$lty)
  }
  for (cv in curves) {
    if (isFALSE(cv$draw)) next
    graphics::lines(cv$x, cv$y, col = cv$col, lwd = cv$lwd, lty = cv$lty)
  }
  drawn <- do.call(graphics::legend, legend_args)
  invisible(list(corner = corner, legend = drawn, vline_top = vtop, axis = tk))
}
