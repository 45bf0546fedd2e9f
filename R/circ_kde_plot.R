# Plots of a circ_kde: the density around the circle on the area scale of
# the rose diagrams, or over one turn; and the curve alone over a plot of a
# fit.

#' Plot a circular kernel density estimate
#'
#' The circular view (the default) draws the estimate around the circle at
#' radius \eqn{\sqrt{2 f(\theta)}}{sqrt(2 f(theta))} (\eqn{f}{f} per
#' radian), the area scale of [plot.vm_fit()]'s rose diagram, so that the
#' area under the curve over an arc is the estimated probability of the
#' arc; the dashed circle is the uniform density. The linear view draws it
#' over one turn that starts and ends where the estimate is lowest, so no
#' mode is split at the ends. `lines()` adds the curve to a plot of a fit
#' ([plot.vm_fit()]) or of another estimate, in either view; give it the
#' same `template`, `zero` and `rotation` as that plot.
#'
#' @param x A [circ_kde()] result.
#' @param type `"circular"` (the default) or `"linear"`.
#' @inheritParams plot.vm_fit
#' @param col Colour of the curve.
#' @param lwd Line width of the curve.
#' @param ... Further graphical parameters for [graphics::lines()].
#' @return Invisibly, a list with the grid `x`, the density `y` (per unit of
#'   the data) and, in the circular view, the `radii` of the curve.
#' @examples
#' d <- circ_kde(wind)
#' plot(d, template = "geographics")
#' plot(d, type = "linear")
#' # Over the rose diagram of a von Mises fit.
#' plot(vm_fit(wind), template = "geographics")
#' lines(d, template = "geographics", col = "darkgreen")
#' @export
plot.circ_kde <- function(x, type = c("circular", "linear"), template = NULL,
                          zero = NULL, rotation = NULL,
                          main = "Kernel density estimate", xlab = NULL,
                          col = "darkgreen", lwd = 2, ...) {
  type <- check_choice(type, "type")
  conv <- x$conventions
  turn <- full_turn(conv)
  per_radian <- x$y / unit_scale(conv)
  if (type == "linear") {
    lo <- x$x[which.min(x$y)]
    # Radians read best from (-pi, pi]; degrees and hours are labelled as
    # directions whatever the interval.
    if (conv$units == "radians") lo <- reduce_signed(lo, turn)
    gx <- c(x$x, x$x[1L] + turn)
    gy <- c(x$y, x$y[1L])
    shift <- (gx - lo) %% turn
    o <- order(shift)
    px <- lo + c(shift[o], turn)
    py <- c(gy[o], gy[o][1L])
    if (is.null(xlab)) xlab <- sprintf("angle (%s)", conv$units)
    key <- list(legend = c("kernel density", "uniform density"),
                lty = c(1, 2), lwd = c(lwd, 1), col = c(col, "grey60"))
    curves <- list(list(x = c(lo, lo + turn), y = rep(1 / turn, 2L),
                        col = "grey60", lwd = 1, lty = 2),
                   list(x = px, y = py, col = col, lwd = lwd, lty = 1))
    linear_view(c(lo, lo + turn), 0, curves, key, conv, main, xlab, NA, NA)
    return(invisible(list(x = px, y = py, radii = NULL)))
  }
  disp <- plot_frame(template, zero, rotation, conv)
  rho <- sqrt(2 * per_radian)
  rmax <- max(rho, sqrt(1 / pi)) * 1.08
  key <- list(legend = c("kernel density", "uniform density"),
              lty = c(1, 2), lwd = c(lwd, 1), col = c(col, "grey60"))
  screen <- rose_frame(c(0, turn), 0, rmax, disp, conv, main, NA, NA, key)
  sg <- screen(c(x$x, x$x[1L] + turn))
  rr <- c(rho, rho[1L])
  graphics::lines(rr * cos(sg), rr * sin(sg), col = col, lwd = lwd, ...)
  invisible(list(x = x$x, y = x$y, radii = rho))
}

#' @rdname plot.circ_kde
#' @importFrom graphics lines
#' @export
lines.circ_kde <- function(x, type = c("circular", "linear"), template = NULL,
                           zero = NULL, rotation = NULL, col = "darkgreen",
                           lwd = 2, ...) {
  type <- check_choice(type, "type")
  conv <- x$conventions
  turn <- full_turn(conv)
  if (type == "linear") {
    usr <- graphics::par("usr")[1:2]
    # The data range of the plot: without the 4% that axis style "r" adds
    # at each end, so the curve ends where the plot's own curves do.
    if (graphics::par("xaxs") == "r") {
      pad <- diff(usr) * 0.04 / 1.08
      usr <- usr + c(pad, -pad)
    }
    k <- seq(floor((usr[1L] - turn) / turn), ceiling(usr[2L] / turn))
    px <- as.vector(outer(x$x, k * turn, "+"))
    py <- rep(x$y, length(k))
    o <- order(px)
    px <- px[o]
    py <- py[o]
    # The curve over [usr[1], usr[2]], its ends interpolated.
    inside <- px > usr[1L] & px < usr[2L]
    ends <- stats::approx(px, py, xout = usr)$y
    px <- c(usr[1L], px[inside], usr[2L])
    py <- c(ends[1L], py[inside], ends[2L])
    graphics::lines(px, py, col = col, lwd = lwd, ...)
    return(invisible(list(x = px, y = py, radii = NULL)))
  }
  disp <- plot_frame(template, zero, rotation, conv)
  screen <- function(a) disp$zero + disp$sign * a * unit_scale(conv)
  rho <- sqrt(2 * x$y / unit_scale(conv))
  sg <- screen(c(x$x, x$x[1L] + turn))
  rr <- c(rho, rho[1L])
  graphics::lines(rr * cos(sg), rr * sin(sg), col = col, lwd = lwd, ...)
  invisible(list(x = x$x, y = x$y, radii = rho))
}
