# Plots of a vm_mix fit: the circular view and the linear view.

#' Plot a von Mises mixture fit
#'
#' The circular view (the default) draws the angles as a rose diagram whose
#' petal areas are proportional to the (weighted) counts, as [plot.vm_fit()]
#' does, with the mixture's density around the circle on the same area scale
#' (radius \eqn{\sqrt{2 f(\theta)}}{sqrt(2 f(theta))}) and each component's
#' weighted density \eqn{p_j f_j}{p_j f_j} dashed; the dashed grey circle is
#' the uniform density. The linear view is a histogram over one turn with
#' the same curves, in the units of the data, on the interval that starts
#' where the mixture's density is lowest, so that no mode is split at the
#' ends; its axis is labelled as in [plot.vm_fit()].
#'
#' @param x A [vm_mix()] result.
#' @param type `"circular"` (the default) or `"linear"`.
#' @param bins Number of bins over the full turn, from 2 to 3600.
#' @param template,zero,rotation Placement of the angles in the circular
#'   view, as in [plot.vm_fit()].
#' @param main,xlab Title and (linear view) axis label; by default the axis
#'   says the units.
#' @param col,border Fill and border colours of the petals or bars.
#' @param line_col Colour of the mixture density.
#' @param comp_col Colours of the components' weighted densities, recycled.
#' @param ... Further graphical parameters, passed to [graphics::polygon()]
#'   for the petals, or to [graphics::rect()] for the bars of the linear
#'   view.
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
  bins <- check_bins(bins, "bins")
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
  key <- mix_key(x$k, col, border, line_col, comp_col, "data (area = share)")
  screen <- rose_frame(cuts, radii, rmax, disp, conv, main, col, border, key,
                       ...)
  sg <- screen(grid)
  rho <- sqrt(2 * mix)
  graphics::lines(rho * cos(sg), rho * sin(sg), col = line_col, lwd = 3)
  for (j in seq_len(x$k)) {
    rj <- sqrt(2 * comps[, j])
    graphics::lines(rj * cos(sg), rj * sin(sg), col = comp_col[j], lwd = 2,
                    lty = 2)
  }
  invisible(x)
}

# The linear view: a histogram over one turn, in the data's units, from
# the mixture's lowest point.
plot_mix_linear <- function(x, cf, curves, w, bins, main, xlab, col, border,
                            line_col, comp_col, ...) {
  conv <- conventions_of(x)
  turn <- full_turn(conv)
  # Densities per unit of the data, at angles in the data's units.
  per_unit <- function(v) curves(to_internal(v, conv)) * unit_scale(conv)
  # Radians start within (-pi, pi], as atan2() gives them; degrees and hours
  # are labelled by direction whatever the start.
  grid0 <- seq(-turn / 2, turn / 2, length.out = 721L)[-1L]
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
  if (is.null(xlab)) xlab <- sprintf("angle (%s)", conv$units)
  # The mixture first, the components over it: where they are well apart,
  # each component runs along the mixture near its mode.
  curves <- c(list(list(x = c(lo, lo + turn), y = rep(1 / turn, 2L),
                        col = "grey60", lwd = 1, lty = 2),
                   list(x = grid, y = mix, col = line_col, lwd = 3, lty = 1)),
              lapply(seq_len(x$k), function(j) {
                list(x = grid, y = comps[, j], col = comp_col[j], lwd = 2,
                     lty = 2)
              }))
  key <- mix_key(x$k, col, border, line_col, comp_col, "data")
  linear_view(cuts, dens, curves, key, conv, main, xlab, col, border, ...)
}

# The legend of both views: the data, the mixture, the uniform density and
# the components.
mix_key <- function(k, col, border, line_col, comp_col, data_label) {
  list(legend = c(data_label, "mixture", "uniform density",
                  paste("component", seq_len(k))),
       fill = c(col, NA, NA, rep(NA, k)),
       border = c(border, NA, NA, rep(NA, k)),
       lty = c(NA, 1, 2, rep(2, k)), lwd = c(NA, 3, 1, rep(2, k)),
       col = c(NA, line_col, "grey60", comp_col))
}
