# vm_fit() from sufficient statistics, from data frames, and per group.

#' @rdname vm_fit
#' @param group For angles in a vector, a grouping vector as long as `y`:
#'   one fit per group, as a data frame (see Value). For a data frame, the
#'   names of grouping columns (by default those of a `dplyr::group_by()`).
#' @param col For a data frame or a database table, the column of angles (a
#'   string or a bare name).
#' @param weights For a data frame, frequency weights: a numeric vector or
#'   the name of a column.
#' @section Sufficient statistics and groups: `vm_fit()` also takes the
#'   [vm_stats()] of a sample and gives the same estimates, standard errors
#'   and log-likelihood as on the angles themselves (the fit then carries no
#'   angles, so its `plot()` draws the fitted density alone). Grouped data
#'   (`group =`, a grouped data frame or table, or grouped statistics) give
#'   one fit per group, made from one pass over the angles, as a data frame
#'   with columns `group` (for data frames and database tables the grouping
#'   columns under their own names), `n`, `mu`, `kappa`, `se_mu`,
#'   `se_kappa` and `logLik`. A group that cannot be fitted (fewer than two
#'   distinct angles) has `NA` in its row, and one warning says how many such
#'   groups there were. Missing angles are dropped in grouped fits. For
#'   database tables see [vm_stats.tbl_lazy()].
#' @examples
#'
#' # From statistics, and per group.
#' vm_fit(vm_stats(wind))
#' half <- rep(c("first", "second"), each = 155)
#' vm_fit(wind, group = half)
#' vm_fit(data.frame(dir = wind, half = half), col = dir, group = "half")
#' @export
vm_fit.vm_stats <- function(y, ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("vm_fit")
  if (!is.null(y$keys)) return(fit_table(y))
  if (!(y$n > 0)) {
    arg_error("'y' holds no non-missing angles", sys.call())
  }
  if (!stats_distinct(y) || !(y$disp > 0)) {
    one_angle_error("y", sys.call())
  }
  f <- fit_stats(y)
  coefs <- c(mu = f$mu, kappa = f$kappa)
  vc <- diag(c(f$se_mu, f$se_kappa)^2, 2L)
  dimnames(vc) <- list(names(coefs), names(coefs))
  n <- y$n
  # A count, as for the angles themselves, unless weights made it a total.
  if (!isTRUE(y$weighted) && n <= .Machine$integer.max) n <- as.integer(n)
  fit <- structure(list(coefficients = coefs, vcov = vc, loglik = f$loglik,
                 nobs = n, mean_resultant_length = f$rbar,
                 score = c(mu = f$score_mu, kappa = f$score_kappa), y = NULL,
                 weights = NULL, na.action = NULL,
                 stats = list(n = y$n, C = y$C, S = y$S,
                              dispersion = shift_disp(y$disp, y$ref, f$mu,
                                                      y$C, y$S),
                              one_minus_rbar = f$one_minus_rbar),
                 call = cl),
            class = c("vm_fit_stats", "vm_fit"))
  fit_in_units(fit, conventions_of(y))
}

#' @rdname vm_fit
#' @export
vm_fit.data.frame <- function(y, col = NULL, group = NULL, weights = NULL,
                              threads = getOption("vanomir.threads", 1L),
                              units = c("radians", "degrees", "hours"), ...) {
  cl <- match.call()
  cl[[1L]] <- as.name("vm_fit")
  call <- sys.call()
  col <- column_name(substitute(col), names(y), parent.frame(), "col", call)
  wname <- column_name(substitute(weights), names(y), parent.frame(),
                       "weights", call, allow_vector = TRUE)
  s <- stats_of_df(y, col, wname, group, threads, units, missing(units),
                   call)
  out <- vm_fit(s)
  if (inherits(out, "vm_fit")) out$call <- cl
  out
}

# Fit from statistics, with the dispersion moved to the mean direction.
fit_stats <- function(s) {
  mu <- atan2(s$S, s$C)
  disp <- shift_disp(s$disp, s$ref, mu, s$C, s$S)
  # A positive dispersion is what two distinct angles leave; it is exact
  # where it matters (summed from the angles when 1 - Rbar is tiny).
  fit_from_stats(s$n, s$C, s$S, disp = disp,
                 distinct = stats_distinct(s) & disp > 0)
}

# One row per group.
fit_table <- function(s) {
  f <- fit_stats(s)
  bad <- is.na(f$kappa)
  f$mu[bad] <- NA_real_
  if (any(bad)) {
    warning(sprintf(paste("%d of %d groups could not be fitted (fewer than",
                          "two distinct angles); their rows are NA"),
                    sum(bad), length(bad)), call. = FALSE)
  }
  # Angles, their spreads and the per-unit log-likelihood in the data's
  # units, as for a single fit.
  conv <- conventions_of(s)
  out <- data.frame(n = s$n, mu = direction_out(f$mu, conv),
                    kappa = f$kappa, se_mu = difference_out(f$se_mu, conv),
                    se_kappa = f$se_kappa,
                    logLik = f$loglik + s$n * log(unit_scale(conv)))
  out <- cbind(s$keys, out)
  rownames(out) <- NULL
  new_vm_fit_grouped(out, conv, names(s$keys))
}

#' @rdname plot.vm_fit
#' @export
plot.vm_fit_stats <- function(x, main = "von Mises fit", xlab = NULL,
                              line_col = "firebrick", arrow_col = "navy",
                              ...) {
  # A fit from statistics has no angles to draw: the fitted density alone,
  # per unit of the data, over one turn centred on the mean direction, in
  # the frame and with the legend of the linear view of a fit to angles.
  conv <- conventions_of(x)
  mu <- x$coefficients[["mu"]]
  kappa <- x$coefficients[["kappa"]]
  half <- full_turn(conv) / 2
  grid <- seq(mu - half, mu + half, length.out = 501L)
  dens <- dvm((grid - mu) * unit_scale(conv), 0, kappa) * unit_scale(conv)
  if (is.null(xlab)) xlab <- sprintf("angle (%s)", conv$units)
  key <- list(legend = c("fitted density", "uniform density",
                         "mean direction"),
              lty = c(1, 2, 2), lwd = c(2, 1, 1),
              col = c(line_col, "grey60", arrow_col))
  curves <- list(list(x = mu + c(-half, half), y = rep(0.5 / half, 2L),
                      col = "grey60", lwd = 1, lty = 2),
                 list(x = grid, y = dens, draw = FALSE))
  view <- linear_view(mu + c(-half, half), 0, curves, key, conv, main, xlab,
                      col = NA, border = NA,
                      vline = list(x = mu, col = arrow_col, lty = 2))
  graphics::lines(grid, dens, col = line_col, lwd = 2, ...)
  invisible(list(grid = grid, density = dens, mu = mu, axis = view$axis))
}

#' @export
residuals.vm_fit_stats <- function(object, ...) {
  arg_error(paste("'object' is a fit from sufficient statistics: it holds",
                  "no angles to take residuals of"), sys.call())
}

#' @export
fitted.vm_fit_stats <- function(object, ...) {
  arg_error(paste("'object' is a fit from sufficient statistics: it holds",
                  "no angles to give fitted values for"), sys.call())
}

# Standard errors of the fitted direction and concentration of n angles
# (the total weight) at concentration k, from the Fisher information:
# 1 / sqrt(n k A(k)) and 1 / sqrt(n A'(k)). No product with n nor A'(k) (about
# 1 / (2 k^2), below the smallest double past k = 1e162) is formed where it
# would leave the double range while the result is finite: above
# large_se_kappa, A'(k) = (1 + 1 / (2 k) + 3 / (4 k^2)) / (2 k^2) from the
# expansion of 1 - A(k) (the next term is below 2e-18 relative there).
large_se_kappa <- 1e6

se_mu_from_stats <- function(k, n, a1 = bessel_a1(k)) 1 / (sqrt(n) * sqrt(k * a1))

se_kappa_from_stats <- function(k, n) {
  n <- rep_len(as.double(n), length(k))
  out <- 1 / (sqrt(n) * sqrt(bessel_a1_deriv(k)))
  big <- which(k > large_se_kappa)
  kb <- k[big]
  out[big] <- sqrt(2) / sqrt(n[big]) * kb /
    sqrt(1 + (1 / 2 + 3 / (4 * kb)) / kb)
  out
}

# The standard errors of a vm_fit, mu's in its units. They are the square
# roots of the diagonal of vcov() wherever that is finite; these stay finite
# where the variance of kappa (about 2 kappa^2 / n) overflows.
fit_se <- function(fit) {
  cf <- fit$coefficients
  n <- fit$stats$n
  if (is.null(n)) n <- fit$nobs
  c(mu = difference_out(se_mu_from_stats(cf[["kappa"]], n), conventions_of(fit)),
    kappa = se_kappa_from_stats(cf[["kappa"]], n))
}

# The power of two that weights are divided by for a fit: 1 for weights
# whose largest is within 2^-100 to 2^100 (or that are not all finite and
# positive, which the checks report), else the power at or below the largest.
weight_scale <- function(w) {
  if (is.null(w) || !length(w)) return(1)
  m <- suppressWarnings(max(w, na.rm = TRUE))
  if (!is.finite(m) || m <= 0 || (m >= 2^-100 && m <= 2^100)) return(1)
  2^floor(log2(m))
}

# A fit from weights divided by s, for the weights themselves: the
# log-likelihood and the score are sums over the weights.
fit_weights_scaled <- function(fit, s) {
  fit$loglik <- fit$loglik * s
  fit$score_mu <- fit$score_mu * s
  fit$score_kappa <- fit$score_kappa * s
  fit
}
