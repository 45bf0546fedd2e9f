# Descriptive statistics of samples of angles. Everything but the median and
# the range depends on the sums n, C, S and C2 = sum(w cos 2y), S2 = sum(w
# sin 2y), from one native pass over the angles (or taken from vm_stats
# objects, which keep them when asked to).

# Below this mean resultant length the mean direction is rounding noise: the
# sums of the cosines and sines of a balanced sample, c(0, pi) say, are a few
# eps per angle (the angles themselves are rounded by that much).
rbar_undefined_below <- 32 * .Machine$double.eps

#' Summaries of samples of angles
#'
#' The descriptive statistics of circular data (Fisher, 1993, section 2.3):
#' with \eqn{C_p = \sum w\cos py}{C_p = sum w cos(p y)}, \eqn{S_p = \sum
#' w\sin py}{S_p = sum w sin(p y)} and \eqn{n = \sum w}{n = sum w},
#' \itemize{
#'   \item `circ_mean()`: the mean direction \eqn{\bar\theta =
#'     \mathrm{atan2}(S_1, C_1)}{theta = atan2(S_1, C_1)};
#'   \item `circ_rbar()`: the mean resultant length \eqn{\bar R =
#'     \sqrt{C_1^2 + S_1^2}/n}{Rbar = sqrt(C_1^2 + S_1^2) / n};
#'   \item `circ_var()`: the circular variance \eqn{1 - \bar R}{1 - Rbar};
#'   \item `circ_sd()`: the circular standard deviation \eqn{\sqrt{-2\log
#'     \bar R}}{sqrt(-2 log Rbar)}, in the units of the data (`Inf` when
#'     \eqn{\bar R = 0}{Rbar = 0});
#'   \item `circ_disp()`: the circular dispersion \eqn{(1 - \bar R_2) /
#'     (2\bar R^2)}{(1 - Rbar_2) / (2 Rbar^2)}, \eqn{\bar R_2}{Rbar_2} the
#'     length of the second trigonometric moment;
#'   \item `circ_moments()`: the \eqn{p}{p}-th trigonometric moment about
#'     zero and about the mean direction, with the circular skewness and
#'     kurtosis.
#' }
#' They come from one native pass over the angles (threaded, compensated
#' sums added in fixed blocks, so the same for every thread count), and
#' they work on [vm_stats()] objects too: computed in chunks, per group or
#' in a database (`circ_disp()`, `circ_moments()` and the skewness and
#' kurtosis need statistics made with `moments = TRUE`). Then each gives
#' one value per group.
#'
#' For a concentrated sample (\eqn{1 - \bar R < 10^{-6}}{1 - Rbar < 1e-6})
#' \eqn{1 - \bar R}{1 - Rbar} comes from a second pass that sums
#' \eqn{2\sin^2((y - \bar\theta)/2)}{2 sin^2((y - theta)/2)}, as in
#' [vm_fit()] (for statistics, from their dispersion `disp`), so the variance
#' and standard deviation keep their digits where \eqn{\bar R}{Rbar} rounds
#' to 1.
#'
#' When \eqn{\bar R}{Rbar} is zero within the rounding of the sums (below
#' 32 times the machine epsilon, as for `c(0, pi)`), the mean direction does
#' not exist: it is `NA`, with a warning, and so are the quantities about it.
#'
#' @param x Angles: a numeric vector in `units`, a `circular` object (read in
#'   its own conventions, see [vanomir-units]), or a [vm_stats()] object.
#' @param weights `NULL` or frequency weights, one per angle, finite and
#'   `>= 0`.
#' @param na.rm If `TRUE`, missing angles are dropped; if `FALSE` (the
#'   default) a sample with any gives `NA`, as [mean()] does.
#' @param units Units of `x`: `"radians"` (the default), `"degrees"` or
#'   `"hours"`.
#' @param threads Number of threads for the native pass.
#' @param p The order of the moment: a whole number `>= 1`.
#' @return `circ_mean()`: the mean direction in the data's units and range
#'   (as [vm_fit()] gives `mu`); `circ_sd()` in the data's units; the
#'   others unitless. For grouped statistics, one value per group, named by
#'   the group.
#'   `circ_moments()`: a list with `p`, `n`, `cos`, `sin` (the mean cosine
#'   and sine of \eqn{py}{p y}), `rbar` (the moment's length), `direction`
#'   (its direction \eqn{\bar\theta_p}{theta_p}, in the data's units, in
#'   the signed range of half a turn each way),
#'   `cos_centred` and `sin_centred` (the mean cosine and sine of
#'   \eqn{p(y - \bar\theta)}{p (y - theta)}), `skewness`
#'   \eqn{\bar R_2\sin(\bar\theta_2 - 2\bar\theta)/(1 - \bar R)^{3/2}}{Rbar_2
#'   sin(theta_2 - 2 theta) / (1 - Rbar)^(3/2)} and `kurtosis`
#'   \eqn{(\bar R_2\cos(\bar\theta_2 - 2\bar\theta) - \bar R^4)/(1 - \bar
#'   R)^2}{(Rbar_2 cos(theta_2 - 2 theta) - Rbar^4) / (1 - Rbar)^2}.
#' @references N. I. Fisher (1993). \emph{Statistical Analysis of Circular
#'   Data}. Cambridge University Press.
#' @seealso [circ_median()], [circ_summary()], [vm_fit()].
#' @examples
#' circ_mean(wind)
#' circ_rbar(wind)
#' circ_sd(c(350, 5, 10, 355, 0, 20), units = "degrees")
#' circ_disp(wind)
#' str(circ_moments(wind, p = 2))
#'
#' # On statistics, per group.
#' g <- rep(c("night", "day"), length.out = length(wind))
#' s <- vm_stats(wind, group = g, moments = TRUE)
#' circ_mean(s)
#' circ_disp(s)
#' @name circ_summaries
NULL

#' @rdname circ_summaries
#' @export
circ_mean <- function(x, weights = NULL, na.rm = FALSE,
                      units = c("radians", "degrees", "hours"),
                      threads = getOption("vanomir.threads", 1L)) {
  s <- summary_sums(x, weights, na.rm, units, missing(units), threads,
                    sys.call(), moments = FALSE)
  group_named(direction_out(mean_direction(s, sys.call()), s$conv), s)
}

#' @rdname circ_summaries
#' @export
circ_rbar <- function(x, weights = NULL, na.rm = FALSE,
                      units = c("radians", "degrees", "hours"),
                      threads = getOption("vanomir.threads", 1L)) {
  s <- summary_sums(x, weights, na.rm, units, missing(units), threads,
                    sys.call(), moments = FALSE)
  group_named(sums_rbar(s), s)
}

#' @rdname circ_summaries
#' @export
circ_var <- function(x, weights = NULL, na.rm = FALSE,
                     units = c("radians", "degrees", "hours"),
                     threads = getOption("vanomir.threads", 1L)) {
  s <- summary_sums(x, weights, na.rm, units, missing(units), threads,
                    sys.call(), moments = FALSE)
  group_named(sums_om(s), s)
}

#' @rdname circ_summaries
#' @export
circ_sd <- function(x, weights = NULL, na.rm = FALSE,
                    units = c("radians", "degrees", "hours"),
                    threads = getOption("vanomir.threads", 1L)) {
  s <- summary_sums(x, weights, na.rm, units, missing(units), threads,
                    sys.call(), moments = FALSE)
  group_named(difference_out(sqrt(-2 * log1p(-sums_om(s))), s$conv), s)
}

#' @rdname circ_summaries
#' @export
circ_disp <- function(x, weights = NULL, na.rm = FALSE,
                      units = c("radians", "degrees", "hours"),
                      threads = getOption("vanomir.threads", 1L)) {
  s <- summary_sums(x, weights, na.rm, units, missing(units), threads,
                    sys.call(), moments = TRUE)
  r <- sums_rbar(s)
  r2 <- vec_length(s$C2, s$S2) / s$n
  group_named((1 - pmin(r2, 1)) / (2 * r^2), s)
}

#' @rdname circ_summaries
#' @export
circ_moments <- function(x, p = 1, weights = NULL, na.rm = FALSE,
                         units = c("radians", "degrees", "hours"),
                         threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  p <- check_whole(p, "p", 1L, call)
  s <- summary_sums(x, weights, na.rm, units, missing(units), threads, call,
                    moments = TRUE, order = p)
  n <- s$n
  mu <- mean_direction(s, call)
  r <- sums_rbar(s)
  cp <- s$Cp / n
  sp <- s$Sp / n
  # About the mean: rotations of the moment about zero by p mu.
  cc <- cp * cos(p * mu) + sp * sin(p * mu)
  sc <- sp * cos(p * mu) - cp * sin(p * mu)
  # Fisher's (2.28)-(2.29) from the second moment about the mean.
  a2 <- (s$C2 * cos(2 * mu) + s$S2 * sin(2 * mu)) / n
  b2 <- (s$S2 * cos(2 * mu) - s$C2 * sin(2 * mu)) / n
  om <- 1 - r
  # The moment about the data's own zero, in its sense of rotation: turned
  # by p zero, and mirrored for clockwise angles (as are the sines about the
  # mean, and with them the skewness).
  conv <- s$conv
  sgn <- if (identical(conv$rotation, "clock")) -1 else 1
  rp <- pmin(vec_length(cp, sp), 1)
  th <- sgn * (atan2(sp, cp) - p * internal_zero(conv))
  th[rp <= rbar_undefined_below] <- NA_real_
  out <- list(n = n, cos = rp * cos(th), sin = rp * sin(th), rbar = rp,
              direction = reduce_signed(th / unit_scale(conv), full_turn(conv)),
              cos_centred = cc, sin_centred = sgn * sc,
              skewness = sgn * b2 / om^1.5, kurtosis = (a2 - r^4) / om^2)
  c(list(p = p), lapply(out, group_named, s))
}

# Per-group values of grouped statistics named by their groups (the values
# of one grouping column, or those of several joined by ":").
group_named <- function(v, s) {
  if (is.null(s$keys)) return(v)
  names(v) <- do.call(paste, c(lapply(s$keys, as.character), sep = ":"))
  v
}

# A database table is summarised through its statistics, which one query
# gives.
check_not_table <- function(x, call) {
  if (inherits(x, "tbl_lazy")) {
    arg_error(paste0("'x' is a database table: summarise its statistics, ",
                     "vm_stats(x, col = , moments = TRUE)"), call)
  }
}

# |(a, b)| without overflow or underflow of the squares.
vec_length <- function(a, b) {
  m <- pmax(abs(a), abs(b))
  ifelse(m > 0, m * sqrt((a / m)^2 + (b / m)^2), 0)
}

sums_rbar <- function(s) {
  r <- pmin(vec_length(s$C, s$S) / s$n, 1)
  # Near 1, from the dispersion sum: 1 - Rbar without cancellation.
  if (!is.null(s$om)) {
    use <- !is.na(s$om)
    r[use] <- 1 - s$om[use]
  }
  r[is.na(s$n) | !(s$n > 0)] <- NA_real_
  r
}

# 1 - Rbar: from the dispersion sum where the sums leave it imprecise.
sums_om <- function(s) {
  om <- 1 - pmin(vec_length(s$C, s$S) / s$n, 1)
  if (!is.null(s$om)) {
    use <- !is.na(s$om)
    om[use] <- s$om[use]
  }
  om[is.na(s$n) | !(s$n > 0)] <- NA_real_
  om
}

# The mean direction in radians; NA with a warning where Rbar vanishes.
mean_direction <- function(s, call) {
  mu <- atan2(s$S, s$C)
  flat <- which(!is.na(mu) & vec_length(s$C, s$S) <= rbar_undefined_below * s$n)
  if (length(flat)) {
    mu[flat] <- NA_real_
    undefined_mean_warning(call)
  }
  mu[is.na(s$n) | !(s$n > 0)] <- NA_real_
  mu
}

undefined_mean_warning <- function(call) {
  warning(simpleWarning(paste0(
    "the mean resultant length is zero within rounding: the mean direction ",
    "is undefined (NA)"), call = call))
}

# The sums of x (angles or vm_stats) that the summaries need: n, C, S, and
# with `moments` C2 and S2, and with `order` p > 2 the sums Cp, Sp of the
# p-th moment; conv, the data's conventions; keys (NULL, or the groups of
# statistics). Groups (and samples, without na.rm) with missing angles get
# NA sums.
summary_sums <- function(x, weights, na.rm, units, missing_units, threads,
                         call, moments = FALSE, order = 1L) {
  na.rm <- check_true_false(na.rm, "na.rm", call)
  check_not_table(x, call)
  if (inherits(x, "vm_stats")) {
    if (!is.null(weights)) {
      arg_error("'weights' are for angles: statistics already hold their sums",
                call)
    }
    if (!missing_units) {
      arg_error("'units' are for angles: statistics keep their own", call)
    }
    if ((moments || order > 1L) && is.null(x$C2)) {
      arg_error(paste0("'x' holds no second-moment sums: make the statistics ",
                       "with vm_stats(..., moments = TRUE)"), call)
    }
    if (order > 2L) {
      arg_error("statistics hold the first two moments: 'p' must be 1 or 2",
                call)
    }
    s <- list(n = x$n, C = x$C, S = x$S, C2 = x$C2, S2 = x$S2,
              n_missing = x$n_missing, conv = conventions_of(x), keys = x$keys)
    # The statistics' dispersion is about their mean direction: n (1 - Rbar)
    # without cancellation.
    if (!is.null(x$disp)) s$om <- ifelse(x$n > 0, pmin(pmax(x$disp / x$n, 0), 1), NA)
    if (!na.rm) {
      miss <- s$n_missing > 0
      for (f in c("n", "C", "S", "C2", "S2")) {
        if (!is.null(s[[f]])) s[[f]][miss] <- NA_real_
      }
    }
  } else {
    threads <- check_threads(threads, call)
    ang <- angles_in(x, units, missing_units, warn = TRUE, name = "x",
                     call = call, defer_degrees = TRUE, keep = TRUE)
    weights <- check_weights(weights, length(ang$x), values = FALSE,
                             call = call)
    st <- moment_sums(ang$x, weights, NULL, 1L, threads, "x", call,
                      warn = function(st) warn_if_degrees(ang, st, "x", call))
    s <- c(st, list(conv = ang$conv, keys = NULL))
    # A concentrated sample's 1 - Rbar from a second pass, as vm_fit() has it.
    om <- 1 - vec_length(st$C, st$S) / st$n
    if (isTRUE(st$n > 0) && !st$distinct) {
      s$om <- 0
    } else if (isTRUE(st$n > 0 & om < second_pass_below)) {
      s$om <- vm_dispersion(ang$x, atan2(st$S, st$C), weights,
                            threads = threads) / st$n
    }
    if (!na.rm && st$n_missing > 0) {
      s[c("n", "C", "S", "C2", "S2")] <- list(NA_real_)
    }
  }
  if (order == 1L) {
    s$Cp <- s$C
    s$Sp <- s$S
  } else if (order == 2L) {
    s$Cp <- s$C2
    s$Sp <- s$S2
  } else {
    # Higher moments: one more resultant pass, over p y.
    r <- vm_resultant(order * as.double(ang$x), weights, threads = threads,
                      call = call)
    s$Cp <- if (is.na(s$n)) NA_real_ else r$C
    s$Sp <- if (is.na(s$n)) NA_real_ else r$S
  }
  s
}

# One native pass for the sums with the second moment, per group (codes
# 1..ngroups, or NULL), errors naming `name` and 'weights'.
moment_sums <- function(y, weights, code, ngroups, threads, name, call,
                        warn = NULL) {
  if (!is.double(y)) y <- as.double(y)
  if (!is.null(weights) && !is.double(weights)) weights <- as.double(weights)
  if (!is.null(code) && typeof(code) != "integer") code <- as.integer(code)
  st <- native_resultant_moments(y, weights, code, as.integer(ngroups),
                                 as.integer(threads))
  if (!is.null(warn)) warn(st)
  if (st$bad_weights > 0) weights_error(call)
  if (!all(is.finite(st$C) & is.finite(st$S))) {
    if (any(is.infinite(st$lo) & st$n_kept > 0) ||
        any(is.infinite(st$hi) & st$n_kept > 0)) {
      infinite_error(name, call)
    }
    arg_error("'weights' are too large: the sums overflow", call)
  }
  st
}

#' Summary table of samples of angles, per group
#'
#' One row per sample (or per group) of the count, the mean direction, the
#' mean resultant length, the circular variance and standard deviation, the
#' median direction and the maximum-likelihood von Mises concentration, as
#' [circ_mean()], [circ_rbar()], [circ_var()], [circ_sd()], [circ_median()]
#' and [vm_fit()] give them. Everything but the median comes from one native
#' pass over the angles (all groups at once); the medians from one native
#' sort (by group, then by angle) and a sweep per group.
#'
#' On a [vm_stats()] object (from chunks, a database or a grouped table) the
#' same table comes from its sums, with `median` `NA`: the median needs the
#' angles.
#'
#' @inheritParams circ_summaries
#' @param group `NULL`, or a grouping vector as long as `x` (each distinct
#'   value a group, `NA` among them, as in [vm_stats()]). The medians of all
#'   groups come from one native pass that sorts the angles by group.
#' @return A data frame with the group values (a column `group`, when
#'   grouped), `n` (the angles used, or their total weight), `mean`, `rbar`,
#'   `var`, `sd`, `median` and `kappa` (`NA` where the sample cannot be
#'   fitted: fewer than two distinct angles). Directions are in the data's
#'   units and range, `sd` in its units. With `weights`, the median is the
#'   weighted one of [circ_median()]. Without `na.rm`, a sample with
#'   missing angles has `NA` throughout but for `n`.
#' @seealso [circ_summaries], [circ_median()], [vm_fit()].
#' @examples
#' circ_summary(wind)
#' g <- rep(c("night", "day"), length.out = length(wind))
#' circ_summary(wind, group = g)
#' circ_summary(c(350, 5, 10, 355, 0, 20), units = "degrees")
#' circ_summary(vm_stats(wind, group = g))
#' @export
circ_summary <- function(x, group = NULL, weights = NULL, na.rm = FALSE,
                         units = c("radians", "degrees", "hours"),
                         threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  na.rm <- check_true_false(na.rm, "na.rm", call)
  check_not_table(x, call)
  if (inherits(x, "vm_stats")) {
    if (!is.null(group) || !is.null(weights) || !missing(units)) {
      arg_error(paste0("'group', 'weights' and 'units' are for angles: ",
                       "statistics keep their own"), call)
    }
    s <- list(n = x$n, C = x$C, S = x$S, n_missing = x$n_missing,
              distinct = stats_distinct(x), disp = x$disp,
              conv = conventions_of(x), keys = x$keys)
    return(summary_table(s, rep(NA_real_, length(s$n)), na.rm, call))
  }
  threads <- check_threads(threads, call)
  ang <- angles_in(x, units, missing(units), warn = TRUE, name = "x",
                   call = call, defer_degrees = TRUE, keep = TRUE)
  y <- ang$x
  if (!is.double(y)) y <- as.double(y)
  weights <- check_weights(weights, length(y), values = FALSE, call = call)
  grp <- group_index(group, length(y), call)
  code <- grp$code
  if (!is.null(grp$values)) code <- match(code, grp$values)
  ng <- if (is.null(grp)) 1L else grp$ngroups
  st <- moment_sums(y, weights, code, ng, threads, "x", call,
                    warn = function(st) {
                      warn_if_degrees(ang, list(lo = min(st$lo),
                                                hi = max(st$hi)), "x", call)
                    })
  # 1 - Rbar of the concentrated groups from a second pass, as vm_fit does.
  res <- vec_length(st$C, st$S)
  om <- 1 - res / st$n
  disp <- rep(NA_real_, ng)
  redo <- which(st$n > 0 & om < second_pass_below)
  if (length(redo)) {
    d <- vm_dispersion(y, atan2(st$S, st$C), weights, code, ng, threads)
    disp[redo] <- d[redo]
  }
  med <- if (is.null(code) && is.null(weights)) {
    native_order_stats(y, TRUE)[1L]
  } else {
    if (!is.null(weights) && !is.double(weights)) weights <- as.double(weights)
    if (!is.null(code) && typeof(code) != "integer") code <- as.integer(code)
    native_order_grouped(y, weights, code, ng, TRUE)$median
  }
  if (any(is.nan(med) & (na.rm | st$n_missing == 0))) {
    undefined_median_warning(call)
  }
  med[is.nan(med)] <- NA_real_
  s <- list(n = st$n, C = st$C, S = st$S, n_missing = st$n_missing,
            distinct = st$distinct, disp = disp, conv = ang$conv,
            keys = grp$keys)
  out <- summary_table(s, med, na.rm, call)
  if (isTRUE(grp$drop_empty)) {
    out <- out[st$n_kept > 0 | st$n_missing > 0, , drop = FALSE]
    rownames(out) <- NULL
  }
  out
}

# The table from the sums s (vectors over groups) and the medians (radians).
summary_table <- function(s, med, na.rm, call) {
  fit <- fit_from_stats(s$n, s$C, s$S, disp = s$disp, distinct = s$distinct)
  bad <- if (na.rm) rep(FALSE, length(s$n)) else s$n_missing > 0
  mu <- atan2(s$S, s$C)
  rbar <- sums_rbar(s)
  om <- fit$one_minus_rbar
  om[is.na(rbar)] <- NA_real_
  flat <- !is.na(rbar) & rbar <= rbar_undefined_below & !bad
  if (any(flat)) undefined_mean_warning(call)
  mu[flat | is.na(rbar)] <- NA_real_
  kappa <- fit$kappa
  df <- data.frame(n = s$n, mean = direction_out(mu, s$conv), rbar = rbar,
                   var = om,
                   sd = difference_out(sqrt(-2 * log1p(-om)), s$conv),
                   median = direction_out(med, s$conv), kappa = kappa)
  df[bad, c("mean", "rbar", "var", "sd", "median", "kappa")] <- NA_real_
  if (!is.null(s$keys)) df <- cbind(s$keys, df)
  df
}
