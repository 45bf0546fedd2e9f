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

# The angle axis of a linear view from lo to hi (in the data's units). The
# view is centred on the data, so its ends may pass 0 or the full turn; the
# labels are directions in the range of the fitted ones (see "Ranges" in
# ?vanomir-units), so a clock reads 0 to 24 and a compass 0 to 360 however
# the view is centred. Radians keep R's own axis. Returns the ticks and
# their labels.
angle_axis <- function(lo, hi, conv) {
  if (conv$units == "radians") {
    at <- graphics::axTicks(1L)
    labels <- as.character(at)
  } else {
    step <- switch(conv$units, degrees = 45, hours = 3)
    at <- seq(ceiling(lo / step), floor(hi / step)) * step
    labels <- as.character(in_direction_range(at, conv))
  }
  graphics::axis(1L, at = at, labels = labels)
  list(at = at, labels = labels)
}

# The frame of a rose diagram, on the area scale: the outer circle at rmax,
# the uniform density dashed (radius sqrt(1 / pi)), the petals of `radii`
# over the bins `cuts` (in the data's units; empty bins have none), and
# ticks and labels at the quarter turns. Returns the screen angle of a data
# angle, for the curves drawn over the frame.
rose_frame <- function(cuts, radii, rmax, disp, conv, main, col, border,
                       ...) {
  screen <- function(a) disp$zero + disp$sign * a * unit_scale(conv)
  graphics::plot.new()
  # Room under the circle for the legend.
  graphics::plot.window(rmax * c(-1.22, 1.22), rmax * c(-1.7, 1.22), asp = 1)
  graphics::title(main = main)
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
  graphics::text(1.13 * rmax * cos(sq), 1.13 * rmax * sin(sq),
                 quarter_labels(disp$template, conv), xpd = NA)
  screen
}
