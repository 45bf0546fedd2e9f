# Equal-area (Lambert azimuthal, or Schmidt net) views of directions in 3-D.

# The projection about the unit vector `centre`: a direction at angle theta
# from it lands at radius 2 sin(theta / 2) (equal areas on the sphere give
# equal areas in the disc, the antipode the rim at radius 2), in the
# azimuth of its tangent part on the basis (e1, e2) of the plane normal to
# the centre.
lambert_basis <- function(centre) {
  a <- if (abs(centre[3L]) < 0.9) c(0, 0, 1) else c(0, 1, 0)
  e1 <- a - sum(a * centre) * centre
  e1 <- e1 / sqrt(sum(e1^2))
  e2 <- c(centre[2L] * e1[3L] - centre[3L] * e1[2L],
          centre[3L] * e1[1L] - centre[1L] * e1[3L],
          centre[1L] * e1[2L] - centre[2L] * e1[1L])
  # e2 is "up" on the screen: for a centre off the z axis, north.
  list(centre = centre, e1 = -e2, e2 = e1)
}

lambert_xy <- function(v, basis) {
  v <- matrix(v, ncol = 3L)
  zoom <- if (is.null(basis$zoom)) 1 else basis$zoom
  cz <- pmin(pmax(drop(v %*% basis$centre), -1), 1)
  px <- drop(v %*% basis$e1)
  py <- drop(v %*% basis$e2)
  len <- sqrt(px^2 + py^2)
  r <- sqrt(2 * (1 - cz))  # = 2 sin(theta / 2)
  s <- ifelse(len > 0, r / len, 0) * zoom
  out <- cbind(px * s, py * s)
  # Beyond the rim of a zoomed view nothing is drawn.
  out[r * zoom > 2 * (1 + 1e-9), ] <- NA
  out
}

# The small circle of angle alpha about the unit vector mu, as 181 points.
small_circle <- function(mu, alpha) {
  b <- lambert_basis(mu)
  phi <- seq(0, 2 * pi, length.out = 181L)
  outer(rep(cos(alpha), length(phi)), mu) + sin(alpha) *
    (outer(cos(phi), b$e1) + outer(sin(phi), b$e2))
}

# The angle about a component's mean direction within which a share `level`
# of its directions lies, in 3-D: P(mu'x > t) = (1 - exp(-kappa (1 - t))) /
# (1 - exp(-2 kappa)).
vmf3_cap_angle <- function(kappa, level) {
  one_minus_t <- ifelse(kappa > 0, -log1p(-level * -expm1(-2 * kappa)) / kappa,
                        2 * level)
  acos(pmax(-1, 1 - one_minus_t))
}

# The frame: the rim (at `extent` degrees from the centre: 180 is the
# antipode), dotted circles at a quarter, a half and three quarters of it,
# labelled in degrees, the positive axes marked, the data as points, and the
# legend under the disc.
lambert_frame <- function(x, basis, extent, main, pch, cex, col_pts, key) {
  graphics::plot.new()
  graphics::title(main = main)
  layout <- rose_layout(2, key)
  graphics::plot.window(layout$xlim, layout$ylim, asp = 1)
  circle <- seq(0, 2 * pi, length.out = 361L)
  graphics::lines(2 * cos(circle), 2 * sin(circle), col = "grey40")
  for (deg in extent * c(1, 2, 3) / 4) {
    r <- 2 * sin(deg * pi / 360) * basis$zoom
    graphics::lines(r * cos(circle), r * sin(circle), col = "grey80", lty = 3)
  }
  degs <- extent * c(1, 2, 3, 4) / 4
  rr <- 2 * sin(degs * pi / 360) * basis$zoom
  graphics::text(rr * cos(pi / 4), rr * sin(pi / 4), paste0(format(degs), "\u00b0"),
                 col = "grey50", cex = 0.7, pos = 4, offset = 0.2)
  graphics::points(0, 0, pch = 3, col = "grey50", cex = 0.8)
  graphics::points(lambert_xy(x, basis), pch = pch, cex = cex, col = col_pts)
  axes <- diag(3)
  at <- lambert_xy(axes, basis)
  graphics::text(at[, 1L], at[, 2L], c("x", "y", "z"), col = "grey30",
                 font = 3, cex = 0.9, pos = 3, offset = 0.3)
  do.call(graphics::legend,
          c(list(layout$legend_x, layout$legend_y, xjust = layout$xjust,
                 yjust = layout$yjust, ncol = layout$ncol, bty = "n",
                 cex = legend_cex, xpd = NA), key))
}

# Lines of a small circle, broken where the projection jumps across the rim.
lambert_lines <- function(v, basis, ...) {
  xy <- lambert_xy(v, basis)
  jump <- c(FALSE, sqrt(rowSums(diff(xy)^2)) > 1)
  xy[jump, ] <- NA
  graphics::lines(xy, ...)
}

#' Plot a von Mises-Fisher mixture in three dimensions
#'
#' An equal-area (Lambert azimuthal, or Schmidt net) projection of the whole
#' sphere about a centre direction: a direction at angle \eqn{\theta}{theta}
#' from the centre is drawn at distance \eqn{2 \sin(\theta/2)}{2 sin(theta /
#' 2)} from the middle, in its own azimuth, so that equal areas on the sphere
#' are equal areas in the disc; the whole sphere fills it with the centre's
#' antipode on the rim (`extent = 180`), and a smaller `extent` shows the cap
#' of directions within that many degrees of the centre. Dotted circles at a
#' quarter, a half and three quarters of the extent are labelled in degrees;
#' the letters mark the positive coordinate axes. The rows are drawn as points coloured by their
#' most probable component, each component's mean direction as a filled
#' marker, and the circle about it within which a share `level` of the
#' component's directions lies.
#'
#' @param x A [vmf_mix()] result with `d = 3`.
#' @param centre The direction at the middle of the disc (a unit 3-vector);
#'   by default the mean direction of the rows.
#' @param extent The largest angle from the centre shown, in degrees (up to
#'   180, the whole sphere); by default the smallest of 15, 30, 45, 90 and 180
#'   that holds every row and every component's circle.
#' @param level Share of each component's directions within its circle.
#' @param main Title.
#' @param col Colours of the components, recycled.
#' @param pch,cex Symbol and size of the points.
#' @param ... Not used.
#' @return `x`, invisibly.
#' @examples
#' set.seed(5)
#' z <- matrix(rnorm(900), ncol = 3) * 0.3
#' z[1:150, 3] <- z[1:150, 3] + 1
#' z[151:300, 1] <- z[151:300, 1] + 1
#' fit <- vmf_mix(z / sqrt(rowSums(z^2)), k = 2, starts = 2)
#' plot(fit)
#' @export
plot.vmf_mix <- function(x, centre = NULL, extent = NULL, level = 0.95,
                         main = "von Mises-Fisher mixture",
                         col = c("firebrick", "steelblue", "darkgreen",
                                 "darkorange", "purple"),
                         pch = 16, cex = 0.7, ...) {
  call <- sys.call()
  if (x$d != 3L) {
    arg_error(sprintf(
      "'x' must be a fit in 3 dimensions to be drawn on the sphere, not %d", x$d),
      call)
  }
  view <- vmf_mix_view(x, centre, extent, level, call)
  rows <- view$rows
  basis <- view$basis
  alpha <- view$alpha
  extent <- view$extent
  col <- rep_len(col, x$k)
  cls <- predict(x, type = "class")
  # Translucent points, so that dense clusters show their density.
  pts <- grDevices::adjustcolor(col[cls], alpha.f = 0.45)
  key <- list(legend = c(sprintf("component %d (%.0f%%)", seq_len(x$k),
                                 100 * x$prop),
                         sprintf("%g%% of a component", 100 * level)),
              col = c(col, "grey30"), pch = c(rep(19, x$k), NA),
              lty = c(rep(NA, x$k), 1), lwd = c(rep(NA, x$k), 2))
  lambert_frame(rows, basis, extent, main, pch, cex, pts, key)
  for (j in seq_len(x$k)) {
    lambert_lines(small_circle(x$mu[j, ], alpha[j]), basis, col = col[j], lwd = 2)
    graphics::points(lambert_xy(x$mu[j, ], basis), pch = 21, bg = col[j],
                     col = "black", cex = 1.4)
  }
  invisible(x)
}

lambert_centre <- function(centre, resultant, call) {
  if (is.null(centre)) {
    len <- sqrt(sum(resultant^2))
    return(if (len > 0) resultant / len else c(0, 0, 1))
  }
  if (!(is_numberish(centre) && length(centre) == 3L && all(is.finite(centre)) &&
        sum(centre^2) > 0)) {
    arg_error("'centre' must be a nonzero numeric vector of length 3", call)
  }
  centre <- as.double(centre)
  centre / sqrt(sum(centre^2))
}

lambert_extent <- function(extent, far, call) {
  if (is.null(extent)) {
    fits <- c(15, 30, 45, 90, 180)
    i <- which(fits >= 1.05 * max(far))[1L]
    return(if (is.na(i)) 180 else fits[i])
  }
  check_number(extent, "extent", call = call)
  if (!(extent > 0 && extent <= 180)) {
    arg_error("'extent' must be in (0, 180] degrees", call)
  }
  as.double(extent)
}

#' Plot a von Mises-Fisher fit in three dimensions
#'
#' The equal-area projection of [plot.vmf_mix()], about the fitted mean
#' direction by default: the rows `data` as points (the fit does not keep
#' them), the mean direction, its confidence cone at `level` (semi-angle
#' \eqn{\arcsin\sqrt{\chi^2_{2, level} \, v}}{asin(sqrt(qchisq(level, 2) v))},
#' `v` the variance of each tangent component of the mean direction, as in
#' [vmf_fit()]), and dashed the circle within which a share `level` of the
#' fitted distribution lies.
#'
#' @param x A [vmf_fit()] result with `d = 3`.
#' @param data The rows the fit was made from (or any unit 3-vectors), or
#'   `NULL` to draw the fit alone.
#' @param level Confidence level of the cone, and share of the distribution
#'   within the dashed circle.
#' @param centre,extent,main,pch,cex As for [plot.vmf_mix()].
#' @param col Colour of the points, the mean direction and the cone.
#' @param ... Not used.
#' @return `x`, invisibly.
#' @examples
#' lat <- quakes$lat * pi / 180
#' lon <- quakes$long * pi / 180
#' xq <- cbind(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat))
#' plot(vmf_fit(xq), data = xq)
#' @export
plot.vmf_fit <- function(x, data = NULL, level = 0.95, centre = NULL,
                         extent = NULL, main = "von Mises-Fisher fit",
                         col = "steelblue", pch = 16, cex = 0.7, ...) {
  call <- sys.call()
  if (x$d != 3L) {
    arg_error(sprintf(
      "'x' must be a fit in 3 dimensions to be drawn on the sphere, not %d", x$d),
      call)
  }
  view <- vmf_fit_view(x, data, level, centre, extent, call)
  mu <- view$mu
  rows <- view$rows
  basis <- view$basis
  cone <- view$cone
  spread <- view$spread
  extent <- view$extent
  key <- list(legend = c(if (nrow(rows)) "data", "mean direction",
                         sprintf("%g%% confidence cone", 100 * level),
                         sprintf("%g%% of the distribution", 100 * level)),
              col = c(if (nrow(rows)) grDevices::adjustcolor(col, 0.45), "black",
                      col, "grey30"),
              pch = c(if (nrow(rows)) pch, 21, NA, NA),
              pt.bg = c(if (nrow(rows)) NA, col, NA, NA),
              lty = c(if (nrow(rows)) NA, NA, 1, 2),
              lwd = c(if (nrow(rows)) NA, NA, 2, 1.5))
  lambert_frame(rows, basis, extent, main, pch, cex,
                grDevices::adjustcolor(col, alpha.f = 0.45), key)
  lambert_lines(small_circle(mu, spread), basis, col = "grey30", lwd = 1.5, lty = 2)
  lambert_lines(small_circle(mu, cone), basis, col = col, lwd = 2)
  graphics::points(lambert_xy(mu, basis), pch = 21, bg = col, col = "black", cex = 1.2)
  invisible(x)
}

# What the pictures of a fit in three dimensions (plot() and autoplot())
# need: the rows to draw, the projection (its centre and zoom), the cone of
# the mean direction and the circle holding `level` of the distribution.
vmf_fit_view <- function(x, data, level, centre, extent, call) {
  check_number(level, "level", call = call)
  if (!(level > 0 && level < 1)) arg_error("'level' must be between 0 and 1", call)
  mu <- as.double(x$mu)
  rows <- matrix(numeric(0), 0L, 3L)
  if (!is.null(data)) {
    if (!((is.matrix(data) && is_numberish(data)) || is_sparse_rows(data)) ||
        ncol(data) != 3L) {
      arg_error("'data' must be a matrix of unit vectors with 3 columns", call)
    }
    rows <- as.matrix(vmf_input(data, NULL, "data", 1L, call)$x)
  }
  centre <- lambert_centre(centre, mu, call)
  basis <- lambert_basis(centre)
  cone <- asin(min(1, sqrt(stats::qchisq(level, 2) * x$mu_var)))
  spread <- vmf3_cap_angle(x$kappa, level)
  far <- c(if (nrow(rows)) acos(pmin(1, pmax(-1, rows %*% centre))),
           acos(min(1, max(-1, sum(mu * centre)))) + spread) * 180 / pi
  extent <- lambert_extent(extent, far, call)
  basis$zoom <- 1 / sin(extent * pi / 360)
  list(mu = mu, rows = rows, basis = basis, cone = cone, spread = spread,
       extent = extent)
}

# The same for a mixture: its rows, the projection about their resultant,
# and each component's circle holding `level` of it.
vmf_mix_view <- function(x, centre, extent, level, call) {
  check_number(level, "level", call = call)
  if (!(level > 0 && level < 1)) arg_error("'level' must be between 0 and 1", call)
  rows <- as.matrix(x$x)
  w <- if (is.null(x$weights)) rep(1, nrow(rows)) else x$weights
  centre <- lambert_centre(centre, colSums(rows * w), call)
  basis <- lambert_basis(centre)
  alpha <- vmf3_cap_angle(x$kappa, level)
  far <- c(acos(pmin(1, pmax(-1, rows %*% centre))),
           acos(pmin(1, pmax(-1, x$mu %*% centre))) + alpha) * 180 / pi
  extent <- lambert_extent(extent, far, call)
  basis$zoom <- 1 / sin(extent * pi / 360)
  list(rows = rows, basis = basis, alpha = alpha, extent = extent)
}
