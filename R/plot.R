# Plots of a vm_fit.

#' Plot a von Mises fit
#'
#' A histogram of the angles with the fitted von Mises density drawn over it,
#' in base graphics. The angles are shown on the interval of length
#' \eqn{2\pi}{2 pi} centred on the fitted mean direction, so the mode is not
#' split at the ends.
#'
#' @param x A [vm_fit()] result.
#' @param breaks Number of histogram cells.
#' @param main,xlab Title and axis label.
#' @param col,border Fill and border colours of the histogram.
#' @param line_col Colour of the fitted density.
#' @param ... Further graphical parameters passed to [graphics::hist()].
#' @return `x`, invisibly.
#' @examples
#' plot(vm_fit(wind))
#' @export
plot.vm_fit <- function(x, breaks = 24L, main = "von Mises fit",
                        xlab = "angle (radians)", col = "grey85",
                        border = "grey50", line_col = "firebrick", ...) {
  mu <- x$coefficients[["mu"]]
  kappa <- x$coefficients[["kappa"]]
  lo <- mu - pi
  y <- lo + (x$y - lo) %% (2 * pi)
  cuts <- seq(lo, lo + 2 * pi, length.out = breaks + 1L)
  grid <- seq(lo, lo + 2 * pi, length.out = 501L)
  dens <- dvm(grid, mu, kappa)
  h <- graphics::hist(y, breaks = cuts, plot = FALSE)
  graphics::hist(y, breaks = cuts, freq = FALSE, main = main, xlab = xlab,
                 col = col, border = border,
                 ylim = c(0, max(h$density, dens) * 1.05), ...)
  graphics::lines(grid, dens, col = line_col, lwd = 2)
  graphics::legend("topright", legend = c("data", "fitted density"),
                   fill = c(col, NA), border = c(border, NA),
                   lty = c(NA, 1), lwd = c(NA, 2), col = c(NA, line_col),
                   bty = "n")
  invisible(x)
}
