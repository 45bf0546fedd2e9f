# autoplot() methods for the kernel density estimate, the regression and the
# sphere's fits: the pictures of their plot() methods as ggplot objects.

utils::globalVariables(c("x", "y", "px", "py", "what", "component", "cov",
                         "resp", "piece"))

#' ggplot2 pictures of density estimates, regressions and sphere fits
#'
#' `autoplot()` methods ([ggplot2::autoplot()]) drawing what the `plot()`
#' methods of [circ_kde()], [vm_reg()], [vmf_fit()] and [vmf_mix()] draw:
#' the density estimate around the circle (on the rose's area scale) or
#' over one turn; the response of a regression against a numeric covariate
#' with the fitted mean direction, wrapped on the circle (the response axis
#' spans one turn centred on `mu0`); and for directions in three
#' dimensions the equal-area (Lambert) projection about the mean direction,
#' with the confidence cone of the mean and the circle holding `level` of
#' the fitted distribution (for a mixture, of each component, with the rows
#' coloured by their most probable component).
#'
#' @param object A [circ_kde()], [vm_reg()], [vmf_fit()] or [vmf_mix()]
#'   result.
#' @param type For a density estimate: `"circular"` or `"linear"`.
#' @param covariate For a regression: the numeric covariate of the mean
#'   model to plot against (the first by default); the others at their
#'   means, factors at their first level.
#' @param data For a [vmf_fit()]: its rows (unit vectors), to draw beside the
#'   fit; a fit keeps only its statistics.
#' @param level For the sphere: the probability of the cone and circles.
#' @param ... Not used.
#' @return A ggplot object.
#' @examplesIf requireNamespace("ggplot2", quietly = TRUE)
#' ggplot2::autoplot(circ_kde(wind))
#' set.seed(1)
#' d <- data.frame(x = rnorm(100))
#' d$y <- rvm(100, 1 + 2 * atan(d$x), 5)
#' ggplot2::autoplot(vm_reg(y ~ x, data = d))
#' z <- matrix(rnorm(300), 100) + rep(c(0, 0, 3), each = 100)
#' z <- z / sqrt(rowSums(z^2))
#' ggplot2::autoplot(vmf_fit(z), data = z)
#' @name autoplot.circ_kde
#' @exportS3Method ggplot2::autoplot
autoplot.circ_kde <- function(object, type = c("circular", "linear"), ...) {
  need_ggplot2()
  call <- sys.call()
  type <- check_choice(type, "type", call = call)
  conv <- object$conventions
  turn <- full_turn(conv)
  curve <- data.frame(x = c(object$x %% turn, turn), y = c(object$y, object$y[1L]))
  curve <- curve[order(curve$x), ]
  title <- sprintf("Kernel density (concentration %.3g)", object$bw)
  if (type == "circular") {
    curve$y <- sqrt(curve$y)
    frame <- coord_circ(conv$units, zero = conv$zero, rotation = conv$rotation,
                        template = if (identical(conv$template, "geographics"))
                          "geographics" else "none")
    ggplot2::ggplot(curve, ggplot2::aes(x, y)) +
      ggplot2::geom_path(colour = "darkgreen", linewidth = 0.9) + frame +
      ggplot2::labs(title = title, x = "angle")
  } else {
    ggplot2::ggplot(curve, ggplot2::aes(x, y)) +
      ggplot2::geom_line(colour = "darkgreen", linewidth = 0.9) +
      ggplot2::labs(title = title, x = paste0("angle (", conv$units, ")"),
                    y = paste("density per", sub("s$", "", conv$units)))
  }
}

#' @rdname autoplot.circ_kde
#' @exportS3Method ggplot2::autoplot
autoplot.vm_reg <- function(object, covariate = NULL, ...) {
  need_ggplot2()
  call <- sys.call()
  conv <- conventions_of(object)
  turn <- full_turn(conv)
  vars <- all.vars(stats::delete.response(object$terms$mean))
  mf <- object$model
  num <- vars[vapply(vars, function(v) is.numeric(mf[[v]]), TRUE)]
  if (is.null(covariate)) {
    if (!length(num)) {
      arg_error("'object' has no numeric covariate in its mean model: use plot()",
                call)
    }
    covariate <- num[1L]
  }
  if (!is.character(covariate) || length(covariate) != 1L || !covariate %in% num) {
    arg_error(sprintf("'covariate' must name a numeric covariate of the mean model: %s",
                      paste(num, collapse = ", ")), call)
  }
  lo <- coef(object)[["mu0"]] - turn / 2
  wrap <- function(v) lo + (v - lo) %% turn
  yv <- angles_out(object$y, conv, circular = FALSE)
  pts <- data.frame(cov = mf[[covariate]], resp = wrap(yv))
  grid <- seq(min(pts$cov), max(pts$cov), length.out = 200L)
  nd <- as.data.frame(lapply(mf[vars], function(v) {
    if (is.numeric(v)) rep(mean(v), 200L)
    else factor(rep(levels(factor(v))[1L], 200L), levels = levels(factor(v)))
  }))
  for (v in setdiff(all.vars(object$terms$kappa), names(nd))) nd[[v]] <- 0
  nd[[covariate]] <- grid
  m <- wrap(stats::predict(object, nd))
  # The fitted curve broken where it crosses the edge of the turn.
  piece <- cumsum(c(1L, abs(diff(m)) > turn / 2))
  curve <- data.frame(cov = grid, resp = m, piece = piece)
  ggplot2::ggplot(pts, ggplot2::aes(cov, resp)) +
    ggplot2::geom_point(colour = "grey30", alpha = 0.5) +
    ggplot2::geom_line(ggplot2::aes(group = piece), data = curve,
                       colour = "firebrick", linewidth = 0.9) +
    ggplot2::scale_y_continuous(limits = c(lo, lo + turn)) +
    ggplot2::labs(title = "Response and fitted mean direction", x = covariate,
                  y = sprintf("response (%s)", conv$units))
}

# The Lambert view of rows and small circles as ggplot layers' data.
lambert_frame_gg <- function(rows, circles, centres, basis, title, legend) {
  disc <- data.frame(px = 2 * cos(seq(0, 2 * pi, length.out = 181L)) / basis$zoom,
                     py = 2 * sin(seq(0, 2 * pi, length.out = 181L)) / basis$zoom)
  g <- ggplot2::ggplot() +
    ggplot2::geom_path(ggplot2::aes(px * basis$zoom, py * basis$zoom),
                       data = disc, colour = "grey40")
  if (nrow(rows)) {
    g <- g + ggplot2::geom_point(ggplot2::aes(px, py, colour = component),
                                 data = rows, alpha = 0.45, size = 1)
  }
  g + ggplot2::geom_path(ggplot2::aes(px, py, colour = component,
                                      linetype = what, group = interaction(component, what)),
                         data = circles, linewidth = 0.8) +
    ggplot2::geom_point(ggplot2::aes(px, py, fill = component), data = centres,
                        shape = 21, size = 3, colour = "black") +
    ggplot2::coord_equal() +
    ggplot2::labs(title = title, x = NULL, y = NULL, colour = legend,
                  fill = legend, linetype = NULL) +
    ggplot2::theme(axis.text = ggplot2::element_blank(),
                   axis.ticks = ggplot2::element_blank(),
                   panel.grid = ggplot2::element_blank())
}

circle_xy <- function(mu, alpha, basis, component, what) {
  xy <- lambert_xy(small_circle(mu, alpha), basis)
  data.frame(px = xy[, 1L], py = xy[, 2L], component = component, what = what)
}

check_sphere_fit <- function(object, call) {
  if (object$d != 3L) {
    arg_error(sprintf(
      "'object' must be a fit in 3 dimensions to be drawn on the sphere, not %d",
      object$d), call)
  }
}

#' @rdname autoplot.circ_kde
#' @exportS3Method ggplot2::autoplot
autoplot.vmf_fit <- function(object, data = NULL, level = 0.95, ...) {
  need_ggplot2()
  call <- sys.call()
  check_sphere_fit(object, call)
  view <- vmf_fit_view(object, data, level, object$mu, NULL, call)
  mu <- view$mu
  rows <- view$rows
  basis <- view$basis
  cone <- view$cone
  spread <- view$spread
  xy <- lambert_xy(rows, basis)
  pts <- data.frame(px = xy[, 1L], py = xy[, 2L], component = "fit")
  pct <- sprintf("%g%%", 100 * level)
  circles <- rbind(circle_xy(mu, cone, basis, "fit", paste(pct, "confidence cone")),
                   circle_xy(mu, spread, basis, "fit", paste(pct, "of the distribution")))
  centre <- data.frame(px = 0, py = 0, component = "fit")
  lambert_frame_gg(pts, circles, centre, basis, "von Mises-Fisher fit", NULL) +
    ggplot2::scale_colour_manual(values = c(fit = "steelblue"), guide = "none") +
    ggplot2::scale_fill_manual(values = c(fit = "steelblue"), guide = "none")
}

#' @rdname autoplot.circ_kde
#' @exportS3Method ggplot2::autoplot
autoplot.vmf_mix <- function(object, level = 0.95, ...) {
  need_ggplot2()
  call <- sys.call()
  check_sphere_fit(object, call)
  view <- vmf_mix_view(object, NULL, NULL, level, call)
  rows <- view$rows
  basis <- view$basis
  alpha <- view$alpha
  comp <- factor(stats::predict(object, type = "class"), levels = seq_len(object$k))
  xy <- lambert_xy(rows, basis)
  pts <- data.frame(px = xy[, 1L], py = xy[, 2L], component = comp)
  pct <- sprintf("%g%% of a component", 100 * level)
  circles <- do.call(rbind, lapply(seq_len(object$k), function(j) {
    circle_xy(object$mu[j, ], alpha[j], basis, factor(j, levels = seq_len(object$k)), pct)
  }))
  mxy <- lambert_xy(object$mu, basis)
  centres <- data.frame(px = mxy[, 1L], py = mxy[, 2L],
                        component = factor(seq_len(object$k), levels = seq_len(object$k)))
  lambert_frame_gg(pts, circles, centres, basis, "von Mises-Fisher mixture",
                   "component")
}
