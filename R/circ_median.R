#' Median direction and range of a sample of angles
#'
#' `circ_median()` is the sample median direction (Fisher, 1993, section
#' 2.3.2): the direction \eqn{P}{P} that minimises the mean circular
#' distance \eqn{\sum_i (\pi - |\pi - |\theta_i - P||) / n}{sum(pi - |pi -
#' |theta_i - P||) / n}. The distance is piecewise linear in \eqn{P}{P} with
#' its convex corners at the angles, so a minimiser is always one of them;
#' where several distinct angles attain the least distance (the two middle
#' angles of an even sample, or a sample symmetric about several
#' directions) the median is their circular mean, and `NA` with a warning
#' when that is undefined (as for `c(0, pi)`, where every direction is a
#' median). Ties within the rounding of the distances (8 times the machine
#' epsilon of a turn, per angle) count as equal.
#'
#' `circ_range()` is the length of the shortest arc that holds every angle:
#' a full turn less the widest gap between neighbouring angles.
#'
#' With `weights`, the distances are weighted (the median of the sample with
#' each angle repeated as often as its weight says), and angles of weight 0
#' are no part of the sample, for the range too.
#'
#' Both are exact and take \eqn{O(n)}{O(n)} time beyond one sort of the
#' angles (a native radix sort of the angles reduced to \eqn{[0, 2\pi)}{[0,
#' 2 pi)}, then one sweep with compensated sums; with weights, a comparison
#' sort), where a direct search is quadratic. Both need the angles themselves: they do not work on
#' [vm_stats()] objects.
#'
#' @inheritParams circ_summaries
#' @return `circ_median()`: the median direction in the data's units and
#'   range (as [vm_fit()] gives `mu`). `circ_range()`: the range in the
#'   data's units. `NA` for a sample with missing angles unless `na.rm`.
#' @references N. I. Fisher (1993). \emph{Statistical Analysis of Circular
#'   Data}. Cambridge University Press.
#' @seealso [circ_summaries], [circ_summary()].
#' @examples
#' circ_median(c(350, 5, 10), units = "degrees")
#' circ_median(c(350, 5, 10, 20), units = "degrees")   # between 5 and 10
#' circ_range(c(350, 5, 10), units = "degrees")
#' circ_median(wind)
#' @export
circ_median <- function(x, weights = NULL, na.rm = FALSE,
                        units = c("radians", "degrees", "hours")) {
  call <- sys.call()
  o <- order_stats(x, weights, na.rm, units, missing(units), TRUE,
                   "circ_median", call)
  if (is.null(o)) return(NA_real_)
  med <- o[[1L]]
  if (is.nan(med)) {
    undefined_median_warning(call)
    med <- NA_real_
  }
  direction_out(med, o$conv)
}

#' @rdname circ_median
#' @export
circ_range <- function(x, weights = NULL, na.rm = FALSE,
                       units = c("radians", "degrees", "hours")) {
  call <- sys.call()
  o <- order_stats(x, weights, na.rm, units, missing(units), FALSE,
                   "circ_range", call)
  if (is.null(o)) return(NA_real_)
  difference_out(o[[2L]], o$conv)
}

undefined_median_warning <- function(call) {
  warning(simpleWarning(paste0(
    "the directions that minimise the mean circular distance are balanced ",
    "round the circle: the median is undefined (NA)"), call = call))
}

# The native sort and sweep of the angles x: the routine's result as a
# list, with the data's conventions; NULL when missing angles make the
# result NA (na.rm = FALSE).
order_stats <- function(x, weights, na.rm, units, missing_units, want_median,
                        what, call) {
  if (inherits(x, "vm_stats")) {
    arg_error(sprintf(paste0(
      "%s() needs the angles: 'x' is a vm_stats object, which keeps only ",
      "their sums"), what), call)
  }
  na.rm <- check_true_false(na.rm, "na.rm", call)
  ang <- angles_in(x, units, missing_units, warn = TRUE, name = "x",
                   call = call, keep = TRUE)
  y <- ang$x
  if (!is.double(y)) y <- as.double(y)
  weights <- check_weights(weights, length(y), values = FALSE, call = call)
  r <- if (is.null(weights)) {
    native_order_stats(y, want_median)
  } else {
    if (!is.double(weights)) weights <- as.double(weights)
    g <- native_order_grouped(y, weights, NULL, 1L, want_median)
    if (g$bad_weight > 0) weights_error(call)
    c(g$median, g$range, g$mean_deviation, g$kept, g$missing, g$minimisers,
      g$infinite)
  }
  if (r[7L] > 0) infinite_error("x", call)
  if (r[5L] > 0 && !na.rm) return(NULL)
  if (r[4L] < 1) too_few_error("x", r[4L], 1L, call)
  c(as.list(r), list(conv = ang$conv))
}
