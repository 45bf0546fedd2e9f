# Plots of a vm_fit: the circular view (rose diagram and fitted density
# around the circle) and the linear view (histogram over one turn).

#' Plot a von Mises fit
#'
#' The circular view (the default) draws the angles as a rose diagram whose
#' petal **areas** are proportional to the counts (so large bins are not
#' exaggerated, as they are when the radius is proportional to the count),
#' the fitted density around the circle on the same area scale, and the mean
#' direction as an arrow whose length is the mean resultant length
#' \eqn{\bar R}{Rbar} times the radius of the outer circle. The linear view
#' is a histogram with the fitted density over one full turn centred on the
#' fitted mean direction, so the mode is not split at the ends.
#'
#' In the circular view a petal over a bin of width \eqn{w} radians holding
#' \eqn{c} of the \eqn{n} angles has radius \eqn{\sqrt{2c/(nw)}}{sqrt(2 c /
#' (n w))}, so its area is the bin's share of the sample (with frequency
#' weights, of the total weight); the density curve
#' is drawn at radius \eqn{\sqrt{2 f(\theta)}}{sqrt(2 f(theta))}, so the area
#' under it over a bin is the fitted probability of the bin. The dashed
#' circle is the uniform density.
#'
#' The angles are placed by `zero` (where the data's 0 is drawn, in radians
#' counter-clockwise from the positive x axis) and `rotation`. By default
#' they are those of the data (a `circular` object keeps its own; plain
#' numbers have zero at the right, counter-clockwise).
#' `template = "geographics"` puts zero at north and turns clockwise, with
#' N, E, S, W labels, for wind and compass bearings.
#'
#' The linear view's axis is in the units of the data. Degrees and hours are
#' labelled as the directions and clock times they stand for, in \eqn{[0,
#' 360)} and \eqn{[0, 24)}: an interval centred on 350 degrees reads 170 ...
#' 330, 0, 30 ... 170, however the mean direction itself is written.
#'
#' A fit from sufficient statistics ([vm_stats()]) holds no angles: its
#' plot is the fitted density over one turn centred on the mean direction,
#' in the frame of the linear view, and returns the `grid`, the `density`
#' there and `mu`.
#'
#' @param x A [vm_fit()] result.
#' @param type `"circular"` (the default) or `"linear"`.
#' @param bins Number of bins over the full turn, from 2 to 3600 (a tenth of
#'   a degree each).
#' @param template `"none"` or `"geographics"`; by default the data's
#'   template when they were a `circular` object, else `"none"`.
#' @param zero,rotation Where the data's 0 is drawn (radians,
#'   counter-clockwise from the positive x axis) and the direction of
#'   increasing angles, `"counter"` or `"clock"`; by default from the
#'   template, else from the data.
#' @param main,xlab Title and (linear view) axis label.
#' @param col,border Fill and border colours of the petals or bars.
#' @param line_col Colour of the fitted density.
#' @param arrow_col Colour of the mean-direction arrow (the dashed line of
#'   the linear view).
#' @param breaks Deprecated name of `bins`, kept for old calls.
#' @param ... Further graphical parameters, passed to [graphics::polygon()]
#'   for the petals, or to [graphics::rect()] for the bars of the linear
#'   view; for a fit from statistics, to [graphics::lines()] for the fitted
#'   density.
#' @return Invisibly, a list with `breaks` (the bin limits in the units of
#'   the data), `counts` (for a fit with weights, the total weight in each
#'   bin: the petals and bars are those of the expanded sample), `radii`
#'   (of the petals; `NULL` in the linear view),
#'   `density` (the fitted density at the bin midpoints, per unit of the
#'   data), `mu` and `mean_resultant_length`, the `zero` and `rotation`
#'   used, and `axis` (the linear view's ticks `at` and their `labels`;
#'   `NULL` in the circular view). The linear view is centred on `mu`, so
#'   its ends may pass 0 or the full turn; in degrees and hours its axis is
#'   labelled with directions in \eqn{[0, 360)} and \eqn{[0, 24)}, as
#'   `mu` is given (see "Ranges" in [vanomir-units]).
#' @examples
#' fit <- vm_fit(wind)
#' plot(fit, template = "geographics")   # wind: clockwise from north
#' plot(fit, type = "linear")
#' g <- plot(fit, bins = 16)
#' # Each petal's area (radius^2 times half its angle) is its bin's share.
#' all.equal(g$radii^2 * (2 * pi / 16) / 2, g$counts / sum(g$counts))
#' # A fit from sufficient statistics: the fitted density alone.
#' plot(vm_fit(vm_stats(wind * 180 / pi, units = "degrees")))
#' @export
plot.vm_fit <- function(x, type = c("circular", "linear"), bins = 24L,
                        template = NULL, zero = NULL, rotation = NULL,
                        main = "von Mises fit", xlab = NULL,
                        col = "grey85", border = "grey40",
                        line_col = "firebrick", arrow_col = "navy",
                        breaks = NULL, ...) {
  type <- check_choice(type, "type")
  bins <- if (is.null(breaks)) check_bins(bins, "bins")
          else check_bins(breaks, "breaks")
  conv <- conventions_of(x)
  turn <- full_turn(conv)
  mu <- x$coefficients[["mu"]]
  kappa <- x$coefficients[["kappa"]]
  mu_int <- to_internal(mu, conv)
  # The data in their own units and conventions.
  v <- from_internal(x$y, conv)
  if (type == "linear") {
    return(plot_vm_linear(v, x$weights, mu, mu_int, kappa, conv, bins, main,
                          xlab, col, border, line_col, arrow_col,
                          x$mean_resultant_length, ...))
  }
  disp <- plot_frame(template, zero, rotation, conv)
  cuts <- seq(0, turn, length.out = bins + 1L)
  counts <- bin_totals(findInterval(v %% turn, cuts, rightmost.closed = TRUE),
                       x$weights, bins)
  w <- 2 * pi / bins
  radii <- sqrt(2 * counts / (sum(counts) * w))
  mids <- (cuts[-1L] + cuts[-(bins + 1L)]) / 2
  # Fitted density per radian, at a fine grid of the data's angles.
  grid <- seq(0, turn, length.out = 721L)
  dens_grid <- dvm(to_internal(grid, conv), mu_int, kappa)
  rho <- sqrt(2 * dens_grid)
  rmax <- max(radii, rho) * 1.08
  rbar <- x$mean_resultant_length
  key <- list(legend = c("data (area = share)", "fitted density",
                         "uniform density",
                         expression("mean direction (length " * bar(R) * ")")),
              fill = c(col, NA, NA, NA), border = c(border, NA, NA, NA),
              lty = c(NA, 1, 2, 1), lwd = c(NA, 2, 1, 2),
              col = c(NA, line_col, "grey60", arrow_col))
  screen <- rose_frame(cuts, radii, rmax, disp, conv, main, col, border, key,
                       ...)
  sg <- screen(grid)
  graphics::lines(rho * cos(sg), rho * sin(sg), col = line_col, lwd = 2)
  sm <- screen(mu)
  graphics::arrows(0, 0, rbar * rmax * cos(sm), rbar * rmax * sin(sm),
                   col = arrow_col, lwd = 2, length = 0.1)
  invisible(list(breaks = cuts, counts = counts, radii = radii,
                 density = density_out(dvm(to_internal(mids, conv), mu_int,
                                           kappa), conv),
                 mu = mu, mean_resultant_length = rbar, zero = disp$zero,
                 rotation = if (disp$sign < 0) "clock" else "counter",
                 axis = NULL))
}

plot_vm_linear <- function(v, weights, mu, mu_int, kappa, conv, bins, main,
                           xlab, col, border, line_col, arrow_col, rbar, ...) {
  turn <- full_turn(conv)
  lo <- mu - turn / 2
  y <- lo + (v - lo) %% turn
  cuts <- seq(lo, lo + turn, length.out = bins + 1L)
  grid <- seq(lo, lo + turn, length.out = 501L)
  dens <- density_out(dvm(to_internal(grid, conv), mu_int, kappa), conv)
  if (is.null(xlab)) xlab <- sprintf("angle (%s)", conv$units)
  counts <- bin_totals(findInterval(y, cuts, rightmost.closed = TRUE,
                                    all.inside = TRUE), weights, bins)
  share <- counts / (sum(counts) * diff(cuts))
  key <- list(legend = c("data", "fitted density", "uniform density",
                         "mean direction"),
              fill = c(col, NA, NA, NA), border = c(border, NA, NA, NA),
              lty = c(NA, 1, 2, 2), lwd = c(NA, 2, 1, 1),
              col = c(NA, line_col, "grey60", arrow_col))
  curves <- list(list(x = c(lo, lo + turn), y = rep(1 / turn, 2L),
                      col = "grey60", lwd = 1, lty = 2),
                 list(x = grid, y = dens, col = line_col, lwd = 2, lty = 1))
  view <- linear_view(cuts, share, curves, key, conv, main, xlab, col,
                      border, vline = list(x = mu, col = arrow_col, lty = 2),
                      ...)
  mids <- (cuts[-1L] + cuts[-(bins + 1L)]) / 2
  invisible(list(breaks = cuts, counts = counts, radii = NULL,
                 density = density_out(dvm(to_internal(mids, conv), mu_int,
                                           kappa), conv),
                 mu = mu, mean_resultant_length = rbar, zero = NA_real_,
                 rotation = NA_character_, axis = view$axis))
}

# The count of each bin, or with frequency weights its total weight, so that
# a weighted fit is drawn as the expanded sample it stands for.
bin_totals <- function(cell, weights, bins) {
  if (is.null(weights)) return(tabulate(cell, bins))
  out <- tapply(weights, factor(cell, levels = seq_len(bins)), sum)
  out[is.na(out)] <- 0
  as.vector(out)
}
