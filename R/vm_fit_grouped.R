# Grouped fits: one von Mises fit per group, as a data frame that remembers
# the conventions of its angles (so that plot() draws them where they point)
# and which of its columns are the group keys.

new_vm_fit_grouped <- function(df, conv, keys) {
  attr(df, "conventions") <- conv
  attr(df, "keys") <- keys
  class(df) <- c("vm_fit_grouped", "data.frame")
  df
}

grouped_conv <- function(x) {
  conv <- attr(x, "conventions")
  if (is.null(conv)) plain_conv("radians") else conv
}

# The key columns that are still there, and one label per row from them.
grouped_keys <- function(x) intersect(attr(x, "keys"), names(x))

grouped_labels <- function(x) {
  keys <- grouped_keys(x)
  if (!length(keys)) return(as.character(seq_len(nrow(x))))
  vals <- lapply(unclass(x)[keys], function(v) {
    out <- as.character(v)
    out[is.na(out)] <- "NA"
    out
  })
  do.call(paste, c(vals, sep = ", "))
}

# Subsets keep the conventions and keys (dplyr's verbs keep attributes of
# their own accord).
#' @export
`[.vm_fit_grouped` <- function(x, ...) {
  out <- NextMethod()
  if (is.data.frame(out)) {
    out <- new_vm_fit_grouped(out, grouped_conv(x), attr(x, "keys"))
  }
  out
}

#' von Mises fits by group
#'
#' [vm_fit()] with `group =`, on a grouped data frame or database table, or
#' on grouped [vm_stats()], returns one fit per group as a data frame of
#' class `vm_fit_grouped` (see the section "Sufficient statistics and
#' groups" of [vm_fit()] for its columns). It is a data frame in every
#' respect; these methods print it with its units, draw the groups' mean
#' directions on one circle, and turn it into the long form of broom.
#'
#' `plot()` draws, for each group, an arrow from the centre in the group's
#' mean direction \eqn{\hat\mu}{mu}, whose length is the mean resultant
#' length \eqn{A(\hat\kappa) = I_1(\hat\kappa)/I_0(\hat\kappa)}{A(kappa) =
#' I1(kappa) / I0(kappa)} (for these maximum-likelihood fits, the group's
#' \eqn{\bar R}{Rbar}) on a circle of radius 1, labelled with the group's
#' keys. Groups that could not be fitted (`NA`) are left out. The angles are
#' placed as in [plot.vm_fit()].
#'
#' @param x A `vm_fit_grouped` data frame.
#' @param digits Significant digits to print.
#' @param template,zero,rotation Placement of the angles, as in
#'   [plot.vm_fit()].
#' @param main Title.
#' @param col Colours of the groups' arrows, recycled.
#' @param labels `TRUE` to label each arrow with its group, `FALSE` for no
#'   labels, or a character vector with one label per row.
#' @param conf.int,conf.level For `tidy()`: whether to add Wald limits (as
#'   `tidy()` of a single fit does: symmetric for `mu`, on the log scale for
#'   `kappa`), and their level.
#' @param ... Further arguments: for `print()` passed to
#'   [print.data.frame()], for `plot()` graphical parameters passed to
#'   [graphics::arrows()]; not used by `tidy()`.
#' @return `print()` returns `x` invisibly. `plot()` returns invisibly a
#'   data frame with one row per group drawn: `group` (its label), `mu`,
#'   `mean_resultant_length`, and `x`, `y`, the arrow's tip on the plot (the
#'   circle has radius 1 about the origin). `tidy()` returns a data frame
#'   with two rows per group (terms `mu` and `kappa`): the key columns,
#'   `term`, `estimate`, `std.error`, `statistic` (`kappa` over its standard
#'   error; `NA` for `mu`), and with `conf.int = TRUE` `conf.low`,
#'   `conf.high` and `conf.method` (`"wald"`, as in [tidy.vm_fit()]). `mu` is
#'   in the units of the data.
#' @seealso [vm_fit()], [tidy.vm_fit()].
#' @examples
#' half <- rep(c("first", "second"), each = 155)
#' fits <- vm_fit(wind, group = half)
#' fits
#' generics::tidy(fits, conf.int = TRUE)
#' plot(fits, template = "geographics", main = "Wind, first and second half")
#'
#' # Compass bearings in degrees, by month.
#' month <- rep(c("Feb", "Mar"), c(150, 160))
#' plot(vm_fit(wind * 180 / pi, group = month, units = "degrees"),
#'      template = "geographics")
#' @name vm_fit_grouped
NULL

#' @rdname vm_fit_grouped
#' @export
print.vm_fit_grouped <- function(x, digits = NULL, ...) {
  digits <- check_digits(digits)
  n <- nrow(x)
  cat(sprintf("von Mises fits of %d group%s, mu %s\n", n,
              if (n == 1L) "" else "s", describe_conv(grouped_conv(x))))
  if ("kappa" %in% names(x)) {
    bad <- sum(is.na(x$kappa))
    if (bad > 0) {
      cat(sprintf("(%d group%s not fitted: fewer than two distinct angles)\n",
                  bad, if (bad == 1L) "" else "s"))
    }
  }
  print.data.frame(x, digits = digits, row.names = FALSE, ...)
  invisible(x)
}

#' @rdname vm_fit_grouped
#' @export
plot.vm_fit_grouped <- function(x, template = NULL, zero = NULL,
                                rotation = NULL,
                                main = "von Mises fits by group",
                                col = c("navy", "firebrick", "darkgreen",
                                        "darkorange", "purple", "steelblue"),
                                labels = TRUE, ...) {
  if (!all(c("mu", "kappa") %in% names(x))) {
    arg_error("'x' must keep the columns 'mu' and 'kappa'", sys.call())
  }
  conv <- grouped_conv(x)
  disp <- plot_frame(template, zero, rotation, conv)
  lab <- if (isTRUE(labels)) grouped_labels(x)
         else if (identical(labels, FALSE)) NULL
         else if (is.character(labels) && length(labels) == nrow(x)) labels
         else arg_error(paste("'labels' must be TRUE, FALSE or one string",
                              "per row of 'x'"), sys.call())
  col <- rep_len(col, nrow(x))
  ok <- !is.na(x$mu) & !is.na(x$kappa)
  mu <- x$mu[ok]
  rbar <- bessel_a1(x$kappa[ok])
  screen <- function(a) disp$zero + disp$sign * a * unit_scale(conv)
  sm <- screen(mu)
  tip_x <- rbar * cos(sm)
  tip_y <- rbar * sin(sm)
  graphics::plot.new()
  graphics::title(main = main)
  graphics::plot.window(c(-1.3, 1.3), c(-1.3, 1.3), asp = 1)
  circle <- seq(0, 2 * pi, length.out = 361L)
  graphics::lines(cos(circle), sin(circle), col = "grey60")
  graphics::lines(0.5 * cos(circle), 0.5 * sin(circle), col = "grey80",
                  lty = 3)
  sq <- screen((0:3) * full_turn(conv) / 4)
  graphics::segments(cos(sq), sin(sq), 1.04 * cos(sq), 1.04 * sin(sq),
                     col = "grey40")
  side <- label_sides(sq)
  graphics::text(1.04 * cos(sq), 1.04 * sin(sq),
                 quarter_labels(disp$template, conv), pos = side,
                 offset = 0.3, xpd = NA)
  # The radius of the inner circle, where it crosses no quarter tick.
  half <- screen(full_turn(conv) / 8)
  graphics::text(0.5 * cos(half), 0.5 * sin(half), expression(bar(R) == 0.5),
                 col = "grey50", cex = 0.75, pos = 4, offset = 0.2)
  if (any(ok)) {
    graphics::arrows(0, 0, tip_x, tip_y, col = col[ok], lwd = 2,
                     length = 0.08, ...)
    graphics::points(tip_x, tip_y, pch = 19, col = col[ok], cex = 0.6)
    if (!is.null(lab)) {
      # Beside the tip, away from the vertical: arrows in close directions
      # then keep their labels apart.
      graphics::text(tip_x, tip_y, lab[ok], pos = ifelse(tip_x >= 0, 4L, 2L),
                     offset = 0.4, col = col[ok], cex = 0.85, xpd = NA)
    }
  }
  shown <- if (is.null(lab)) grouped_labels(x)[ok] else lab[ok]
  invisible(data.frame(group = shown, mu = mu, mean_resultant_length = rbar,
                       x = tip_x, y = tip_y, stringsAsFactors = FALSE))
}

#' @rdname vm_fit_grouped
#' @method tidy vm_fit_grouped
#' @export
tidy.vm_fit_grouped <- function(x, conf.int = FALSE, conf.level = 0.95,
                                ...) {
  check_true_false(conf.int, "conf.int")
  if (!all(c("mu", "kappa", "se_mu", "se_kappa") %in% names(x))) {
    arg_error("'x' must keep the columns 'mu', 'kappa', 'se_mu' and 'se_kappa'",
              sys.call())
  }
  n <- nrow(x)
  keys <- grouped_keys(x)
  # Row i of group g is 2 g - 1 (mu) or 2 g (kappa).
  at <- rep(seq_len(n), each = 2L)
  is_mu <- rep(c(TRUE, FALSE), n)
  est <- ifelse(is_mu, x$mu[at], x$kappa[at])
  se <- ifelse(is_mu, x$se_mu[at], x$se_kappa[at])
  out <- as.data.frame(unclass(x)[keys], stringsAsFactors = FALSE,
                       optional = TRUE)[at, , drop = FALSE]
  out$term <- rep(c("mu", "kappa"), n)
  out$estimate <- est
  out$std.error <- se
  out$statistic <- ifelse(is_mu, NA_real_, est / se)
  if (conf.int) {
    check_number(conf.level, "conf.level")
    if (!(conf.level > 0 && conf.level < 1)) {
      arg_error("'conf.level' must be between 0 and 1", sys.call())
    }
    z <- stats::qnorm((1 + conf.level) / 2)
    out$conf.low <- ifelse(is_mu, est - z * se, exp(log(est) - z * se / est))
    out$conf.high <- ifelse(is_mu, est + z * se, exp(log(est) + z * se / est))
    out$conf.method <- "wald"
  }
  rownames(out) <- NULL
  out
}
