# autoplot() methods: the base-graphics pictures of fits and mixtures as
# ggplot objects, to combine with the user's own layers.

# Columns named in aes() of the frames built below.
utils::globalVariables(c("angle", "weight", "r", "curve", "density"))

# The angles of a fit in its own units, a fine grid over the turn, and the
# polar coordinates of its conventions (or of the template asked for).
autoplot_frame <- function(x, template, call) {
  conv <- conventions_of(x)
  if (is.null(template)) template <- if (identical(conv$template, "geographics"))
    "geographics" else "none"
  template <- check_choice(template, "template", c("none", "geographics"), call)
  coord <- coord_circ(conv$units, zero = conv$zero, rotation = conv$rotation,
                      template = template)
  turn <- full_turn(conv)
  list(conv = conv, turn = turn, coord = coord,
       data = data.frame(angle = from_internal(x$y, conv),
                         weight = if (is.null(x$weights)) 1 else x$weights),
       grid = seq(0, turn, length.out = 721L))
}

#' ggplot2 pictures of fits and mixtures
#'
#' `autoplot()` methods ([ggplot2::autoplot()]) that draw what [plot.vm_fit()]
#' and [plot.vm_mix()] draw, as ggplot objects: the rose diagram of the data
#' ([geom_rose()]) with the fitted density over it (for a mixture, its
#' components too) and, for a fit, the mean direction as a spoke whose
#' length is the mean resultant length; or, with `type = "linear"`, a
#' histogram of the density with the curves. Add layers, themes and labels
#' to them as to any ggplot.
#'
#' @param object A [vm_fit()] or [vm_mix()] result.
#' @param type `"circular"` (the default) or `"linear"`.
#' @param bins Number of petals or histogram bars.
#' @param template `"none"` or `"geographics"` (compass); by default that of
#'   the data (`"geographics"` for compass `circular` objects).
#' @param ... Not used.
#' @return A ggplot object.
#' @examplesIf requireNamespace("ggplot2", quietly = TRUE)
#' fit <- vm_fit(wind)
#' ggplot2::autoplot(fit)
#' ggplot2::autoplot(fit, type = "linear")
#' @name autoplot.vm_fit
#' @exportS3Method ggplot2::autoplot
autoplot.vm_fit <- function(object, type = c("circular", "linear"),
                            bins = 24L, template = NULL, ...) {
  need_ggplot2()
  call <- sys.call()
  type <- check_choice(type, "type", call = call)
  bins <- check_bins(bins, call = call)
  if (is.null(object$y)) {
    arg_error("'object' holds no angles (a fit from statistics): there is nothing to draw",
              call)
  }
  fr <- autoplot_frame(object, template, call)
  mu <- object$coefficients[["mu"]]
  kappa <- object$coefficients[["kappa"]]
  f <- dvm(to_internal(fr$grid, fr$conv), to_internal(mu, fr$conv), kappa) *
    unit_scale(fr$conv)
  curves <- data.frame(angle = fr$grid, density = f, curve = "fitted density")
  autoplot_curves(fr, curves, type, bins, "von Mises fit",
                  spoke = c(mu %% fr$turn, object$mean_resultant_length))
}

#' @rdname autoplot.vm_fit
#' @exportS3Method ggplot2::autoplot
autoplot.vm_mix <- function(object, type = c("circular", "linear"),
                            bins = 36L, template = NULL, ...) {
  need_ggplot2()
  call <- sys.call()
  type <- check_choice(type, "type", call = call)
  bins <- check_bins(bins, call = call)
  fr <- autoplot_frame(object, template, call)
  cf <- mix_par(object)
  a <- to_internal(fr$grid, fr$conv)
  comps <- lapply(seq_len(object$k), function(j) {
    cf[j, "prop"] * dvm(a, cf[j, "mu"], cf[j, "kappa"]) * unit_scale(fr$conv)
  })
  curves <- rbind(
    data.frame(angle = fr$grid, density = Reduce(`+`, comps),
               curve = "mixture density"),
    do.call(rbind, lapply(seq_along(comps), function(j) {
      data.frame(angle = fr$grid, density = comps[[j]],
                 curve = paste("component", j))
    })))
  autoplot_curves(fr, curves, type, bins, "von Mises mixture fit")
}

autoplot_curves <- function(fr, curves, type, bins, title, spoke = NULL) {
  # Curves drawn in the order given (the mixture under its components).
  curves$curve <- factor(curves$curve, levels = unique(curves$curve))
  g <- ggplot2::ggplot(fr$data, ggplot2::aes(x = angle,
                                             weight = weight))
  units <- fr$conv$units
  if (type == "circular") {
    curves$r <- sqrt(curves$density)
    g <- g + geom_rose(bins = bins, units = units, fill = "grey85",
                       colour = "grey40") +
      ggplot2::geom_path(ggplot2::aes(x = angle, y = r,
                                      colour = curve, linetype = curve),
                         data = curves, inherit.aes = FALSE, linewidth = 0.9) +
      fr$coord
    if (!is.null(spoke)) {
      top <- max(curves$r, sqrt(rose_petals(fr$data$angle, fr$data$weight,
                                            bins, fr$turn, TRUE)$density))
      g <- g + ggplot2::annotate("segment", x = spoke[1L], xend = spoke[1L],
                                 y = 0, yend = spoke[2L] * top,
                                 colour = "navy", linewidth = 0.9,
                                 arrow = grid::arrow(length = grid::unit(0.08, "inches")))
    }
  } else {
    g <- g + ggplot2::geom_histogram(
      ggplot2::aes(y = ggplot2::after_stat(density)),
      breaks = seq(0, fr$turn, length.out = bins + 1L),
      fill = "grey85", colour = "grey40",
      data = within(fr$data, angle <- angle %% fr$turn)) +
      ggplot2::geom_line(ggplot2::aes(x = angle, y = density,
                                      colour = curve, linetype = curve),
                         data = curves, inherit.aes = FALSE, linewidth = 0.9) +
      ggplot2::labs(x = paste0("angle (", units, ")"),
                    y = paste("density per", sub("s$", "", units)))
  }
  levs <- levels(curves$curve)
  g + ggplot2::labs(title = title, colour = NULL, linetype = NULL) +
    ggplot2::scale_linetype_manual(
      values = c("solid", rep("dashed", length(levs) - 1L)), breaks = levs) +
    ggplot2::scale_colour_manual(values = c("firebrick", "steelblue",
                                            "darkgreen", "darkorange",
                                            "purple", "grey20")[
                                              seq_along(levs)],
                                 breaks = levs)
}
