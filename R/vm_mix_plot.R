# Plots of a vm_mix fit: the circular view and the linear view.

#' Plot a von Mises mixture fit
#'
#' The circular view (the default) draws the angles as a rose diagram whose
#' petal areas are proportional to the (weighted) counts, as [plot.vm_fit()]
#' does, with the mixture's density around the circle on the same area scale
#' (radius \eqn{\sqrt{2 f(\theta)}}{sqrt(2 f(theta))}) and each component's
#' weighted density \eqn{p_j f_j}{p_j f_j} dashed; the dashed grey circle is
#' the uniform density. The linear view is a histogram over one turn with
#' the same curves, on the interval that starts where the mixture's density
#' is lowest, so that no mode is split at the ends, in the units of the data
#' (densities per unit of them); in degrees and hours its axis is labelled
#' with directions in \eqn{[0, 360)} and \eqn{[0, 24)} as the components'
#' `mu` are given.
#'
#' @param x A [vm_mix()] result.
#' @param type `"circular"` (the default) or `"linear"`.
#' @param bins Number of bins over the full turn.
#' @param template,zero,rotation Placement of the angles in the circular
#'   view, as in [plot.vm_fit()].
#' @param main,xlab Title and (linear view) axis label; by default the
#'   label names the units.
#' @param col,border Fill and border colours of the petals or bars.
#' @param line_col Colour of the mixture density.
#' @param comp_col Colours of the components' weighted densities, recycled.
#' @param ... Further graphical parameters, passed to [graphics::polygon()]
#'   for the petals, or to [graphics::plot()] in the linear view.
#' @return `x`, invisibly.
#' @examples
#' set.seed(4)
#' y <- rvm_mix(600, c(0.6, 0.4), c(-2, 1), c(4, 10))
#' fit <- vm_mix(y, starts = 2)
#' plot(fit)
#' plot(fit, type = "linear")
#' @export
plot.vm_mix <- function(x, type = c("circular", "linear"), bins = 36L,
                        template = NULL, zero = NULL, rotation = NULL,
                        main = "von Mises mixture fit", xlab = NULL,
                        col = "grey85", border = "grey50", line_col = "black",
                        comp_col = c("firebrick", "steelblue", "darkgreen",
                                     "darkorange", "purple"),
                        ...) {
  type <- check_choice(type, "type")
  bins <- check_whole(bins, "bins", 2L)
  cf <- mix_par(x)
  comp_col <- rep_len(comp_col, x$k)
  w <- if (is.null(x$weights)) rep(1, length(x$y)) else x$weights
  # Per-radian densities at angles in radians.
  curves <- function(a) {
    comps <- vapply(seq_len(x$k), function(j) {
      cf[j, "prop"] * dvm(a, cf[j, "mu"], cf[j, "kappa"])
    }, numeric(length(a)))
    matrix(comps, nrow = length(a))
  }
  if (type == "linear") {
    plot_mix_linear(x, cf, curves, w, bins, main, xlab, col, border, line_col,
                    comp_col, ...)
    return(invisible(x))
  }
  conv <- conventions_of(x)
  turn <- full_turn(conv)
  disp <- plot_frame(template, zero, rotation, conv)
  v <- from_internal(x$y, conv)
  cuts <- seq(0, turn, length.out = bins + 1L)
  cell <- findInterval(v %% turn, cuts, rightmost.closed = TRUE,
                       all.inside = TRUE)
  counts <- as.vector(tapply(w, factor(cell, levels = seq_len(bins)), sum))
  counts[is.na(counts)] <- 0
  radii <- sqrt(2 * counts / (sum(w) * 2 * pi / bins))
  grid <- seq(0, turn, length.out = 721L)
  comps <- curves(to_internal(grid, conv))
  mix <- rowSums(comps)
  rmax <- max(radii, sqrt(2 * mix)) * 1.08
  screen <- rose_frame(cuts, radii, rmax, disp, conv, main, col, border, ...)
  sg <- screen(grid)
  rho <- sqrt(2 * mix)
  graphics::lines(rho * cos(sg), rho * sin(sg), col = line_col, lwd = 3)
  for (j in seq_len(x$k)) {
    rj <- sqrt(2 * comps[, j])
    graphics::lines(rj * cos(sg), rj * sin(sg), col = comp_col[j], lwd = 2,
                    lty = 2)
  }
  graphics::legend("bottom", horiz = FALSE, ncol = 2L, bty = "n",
                   legend = c("data", "mixture", paste("component", seq_len(x$k))),
                   fill = c(col, NA, rep(NA, x$k)),
                   border = c(border, NA, rep(NA, x$k)),
                   lty = c(NA, 1, rep(2, x$k)), lwd = c(NA, 3, rep(2, x$k)),
                   col = c(NA, line_col, comp_col))
  invisible(x)
}

# The linear view: a histogram over one turn from the mixture's lowest point.
plot_mix_linear <- function(x, cf, curves, w, bins, main, xlab, col, border,
                            line_col, comp_col, ...) {
  # In the data's units and conventions, the densities per unit of them.
  conv <- conventions_of(x)
  turn <- full_turn(conv)
  per_unit <- function(a) curves(to_internal(a, conv)) * unit_scale(conv)
  if (is.null(xlab)) xlab <- sprintf("angle (%s)", conv$units)
  grid0 <- seq(-turn / 2, turn / 2, length.out = 721L)[-721L]
  lo <- grid0[which.min(rowSums(per_unit(grid0)))]
  grid <- seq(lo, lo + turn, length.out = 721L)
  comps <- per_unit(grid)
  mix <- rowSums(comps)
  y <- lo + (from_internal(x$y, conv) - lo) %% turn
  cuts <- seq(lo, lo + turn, length.out = bins + 1L)
  cell <- findInterval(y, cuts, rightmost.closed = TRUE, all.inside = TRUE)
  dens <- tapply(w, factor(cell, levels = seq_len(bins)), sum)
  dens[is.na(dens)] <- 0
  dens <- as.vector(dens) / (sum(w) * diff(cuts))
  graphics::plot(range(cuts), c(0, max(dens, mix) * 1.05), type = "n",
                 main = main, xlab = xlab, ylab = "density", xaxt = "n", ...)
  angle_axis(lo, lo + turn, conv)
  graphics::rect(cuts[-length(cuts)], 0, cuts[-1L], dens, col = col,
                 border = border)
  # The mixture first, the components over it: where they are well apart,
  # each component runs along the mixture near its mode.
  graphics::lines(grid, mix, col = line_col, lwd = 3)
  for (j in seq_len(x$k)) {
    graphics::lines(grid, comps[, j], col = comp_col[j], lwd = 2, lty = 2)
  }
  # The legend goes to the upper corner over the lower third of the curve.
  third <- length(grid) %/% 3L
  corner <- if (max(mix[seq_len(third)]) <
                max(mix[length(grid) - seq_len(third) + 1L])) "topleft"
            else "topright"
  graphics::legend(corner,
                   legend = c("data", "mixture", paste("component", seq_len(x$k))),
                   fill = c(col, NA, rep(NA, x$k)),
                   border = c(border, NA, rep(NA, x$k)),
                   lty = c(NA, 1, rep(2, x$k)), lwd = c(NA, 3, rep(2, x$k)),
                   col = c(NA, line_col, comp_col), bty = "n")
}
