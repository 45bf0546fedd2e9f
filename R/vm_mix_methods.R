# Methods of a vm_mix fit.

#' @export
coef.vm_mix <- function(object, ...) object$coefficients

#' @export
vcov.vm_mix <- function(object, ...) object$vcov

#' @export
nobs.vm_mix <- function(object, ...) object$nobs

#' @export
logLik.vm_mix <- function(object, ...) {
  structure(object$loglik, df = object$df, nobs = object$nobs,
            class = "logLik")
}

#' @export
print.vm_mix <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  digits <- check_digits(digits)
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"),
      "\n\n", sep = "")
  cat(sprintf("Mixture of %d von Mises component%s fitted to %s angles %s\n",
              x$k, if (x$k == 1L) "" else "s", format(x$nobs),
              describe_conv(mix_conv(x))))
  print.default(format(coef(x), digits = digits), print.gap = 2L,
                quote = FALSE)
  cat(sprintf("Log-likelihood: %s (%d df), %d EM iterations%s\n",
              format(x$loglik, digits = digits + 2L), x$df, x$iterations,
              if (x$converged) "" else ", not converged"))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat("\n")
  invisible(x)
}

#' Summary of a von Mises mixture fit
#'
#' @param object A [vm_mix()] result.
#' @param x A `summary.vm_mix` object.
#' @param digits Significant digits to print.
#' @param ... Not used.
#' @return `summary()` returns an object of class `summary.vm_mix`: a list
#'   with `coefficients` (a matrix with one row per parameter: estimate and
#'   standard error), `vcov_note`, `loglik`, `df`, `nobs`, `AIC`, `BIC`,
#'   `iterations`, `converged`, `starts`, `loglik_spread`, `selection`,
#'   `capped`, `dropped`, `na.action` and `call`.
#' @examples
#' set.seed(2)
#' y <- rvm_mix(400, c(0.5, 0.5), c(-1.5, 1.5), c(5, 5))
#' summary(vm_mix(y, starts = 3))
#' @export
summary.vm_mix <- function(object, ...) {
  cf <- coef(object)
  k <- nrow(cf)
  tab <- cbind(Estimate = as.vector(cf), `Std. Error` = as.vector(object$se))
  rownames(tab) <- paste0(rep(colnames(cf), each = k), "[", seq_len(k), "]")
  ll <- object$loglik
  structure(list(
    coefficients = tab, vcov_note = object$vcov_note, loglik = ll,
    df = object$df, nobs = object$nobs,
    AIC = -2 * ll + 2 * object$df, BIC = -2 * ll + log(object$nobs) * object$df,
    iterations = object$iterations, converged = object$converged,
    starts = object$starts, loglik_spread = object$loglik_spread,
    selection = object$selection, capped = object$capped,
    dropped = object$dropped, na.action = object$na.action,
    call = object$call), class = "summary.vm_mix")
}

#' @rdname summary.vm_mix
#' @export
print.summary.vm_mix <- function(x, digits = max(3L, getOption("digits") - 3L),
                                 ...) {
  digits <- check_digits(digits)
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"),
      "\n\n", sep = "")
  cat("von Mises mixture, fitted by EM\n\n")
  print.default(x$coefficients, digits = digits)
  if (!is.null(x$vcov_note)) cat("Standard errors not available:",
                                 x$vcov_note, "\n")
  cat("\n")
  cat(sprintf("Log-likelihood: %s on %d df, %s angles\n",
              format(x$loglik, digits = digits + 2L), x$df, format(x$nobs)))
  cat(sprintf("AIC: %s, BIC: %s\n", format(x$AIC, digits = digits + 2L),
              format(x$BIC, digits = digits + 2L)))
  if (!is.null(x$na.action)) cat("(", stats::naprint(x$na.action), ")\n",
                                 sep = "")
  cat(sprintf("%d EM iterations, %s; %d start%s, optima spread over %s in log-likelihood\n",
              x$iterations, if (x$converged) "converged" else "not converged",
              nrow(x$starts), if (nrow(x$starts) == 1L) "" else "s",
              format(x$loglik_spread, digits = 3L)))
  if (x$dropped > 0L) cat(x$dropped, "empty component(s) dropped\n")
  if (length(x$capped)) cat("At the concentration cap: component(s)",
                            paste(x$capped, collapse = ", "), "\n")
  if (!is.null(x$selection)) {
    cat("\nChoice of k by BIC:\n")
    print.data.frame(x$selection, digits = digits + 2L, row.names = FALSE)
  }
  cat("\n")
  invisible(x)
}

#' Posterior probabilities and classes from a von Mises mixture
#'
#' @param object A [vm_mix()] result.
#' @param newdata Angles in the units and conventions of the fitted ones
#'   (or a `circular` object, read in its own); the fitted angles by default.
#' @param type `"posterior"` for the matrix of posterior probabilities of
#'   the components (one row per angle, one column per component),
#'   `"class"` for the most probable component of each angle.
#' @inheritParams dvm
#' @param ... Not used.
#' @return A matrix (`"posterior"`) or an integer vector (`"class"`); rows of
#'   missing angles are `NA`.
#' @examples
#' set.seed(3)
#' y <- rvm_mix(300, c(0.5, 0.5), c(-2, 1), c(6, 6))
#' fit <- vm_mix(y, starts = 2)
#' predict(fit, c(-2, 0, 1))
#' predict(fit, c(-2, 0, 1), type = "class")
#' @export
predict.vm_mix <- function(object, newdata, type = c("posterior", "class"),
                           threads = getOption("vanomir.threads", 1L), ...) {
  type <- match.arg(type)
  threads <- check_threads(threads)
  if (missing(newdata) || is.null(newdata)) {
    y <- object$y
  } else {
    check_numeric(newdata, "newdata")
    # In the units and conventions of the fitted angles, unless a circular
    # object brings its own.
    y <- if (is_circular(newdata)) angles_in(newdata, name = "newdata")$x
         else to_internal(newdata, mix_conv(object))
  }
  miss <- !is.finite(y)
  yy <- y
  yy[miss] <- 0
  post <- mix_posterior(cos(yy), sin(yy), mix_par(object), threads)
  post[miss, ] <- NA_real_
  if (type == "posterior") return(post)
  cls <- max.col(post, ties.method = "first")
  cls[miss] <- NA_integer_
  cls
}

#' @export
simulate.vm_mix <- function(object, nsim = 1, seed = NULL, ...) {
  nsim <- check_whole(nsim, "nsim", 1L)
  n <- length(object$y)
  cf <- mix_par(object)
  conv <- mix_conv(object)
  simulated_frame(seed, nsim, function() {
    as.data.frame(lapply(seq_len(nsim), function(i) {
      angles_out(as.vector(rvm_mix(n, cf[, "prop"], cf[, "mu"], cf[, "kappa"])),
                 conv, circular = FALSE)
    }))
  })
}

#' Plot a von Mises mixture fit
#'
#' The circular view (the default) draws the angles as a rose diagram whose
#' petal areas are proportional to the (weighted) counts, as [plot.vm_fit()]
#' does, with the mixture's density around the circle on the same area scale
#' (radius \eqn{\sqrt{2 f(\theta)}}{sqrt(2 f(theta))}) and each component's
#' weighted density \eqn{p_j f_j}{p_j f_j} dashed; the dashed grey circle is
#' the uniform density. The linear view is a histogram over one turn with
#' the same curves, on the interval that starts where the mixture's density
#' is lowest, so that no mode is split at the ends (in radians).
#'
#' @param x A [vm_mix()] result.
#' @param type `"circular"` (the default) or `"linear"`.
#' @param bins Number of bins over the full turn.
#' @param template,zero,rotation Placement of the angles in the circular
#'   view, as in [plot.vm_fit()].
#' @param main,xlab Title and (linear view) axis label.
#' @param col,border Fill and border colours of the petals or bars.
#' @param line_col Colour of the mixture density.
#' @param comp_col Colours of the components' weighted densities, recycled.
#' @param ... Further graphical parameters, passed to [graphics::polygon()]
#'   for the petals, or to [graphics::plot()] in the linear view.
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
                        main = "von Mises mixture fit", xlab = "angle (radians)",
                        col = "grey85", border = "grey50", line_col = "black",
                        comp_col = c("firebrick", "steelblue", "darkgreen",
                                     "darkorange", "purple"),
                        ...) {
  type <- match.arg(type)
  bins <- check_whole(bins, "bins", 2L)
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
  conv <- mix_conv(x)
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
  screen <- function(a) disp$zero + disp$sign * a * unit_scale(conv)
  graphics::plot.new()
  graphics::plot.window(rmax * c(-1.22, 1.22), rmax * c(-1.7, 1.22), asp = 1)
  graphics::title(main = main)
  circle <- seq(0, 2 * pi, length.out = 361L)
  graphics::lines(rmax * cos(circle), rmax * sin(circle), col = "grey60")
  ref <- sqrt(1 / pi)
  graphics::lines(ref * cos(circle), ref * sin(circle), col = "grey60",
                  lty = 2)
  for (i in seq_len(bins)) {
    if (counts[i] <= 0) next
    a <- screen(seq(cuts[i], cuts[i + 1L], length.out = 13L))
    graphics::polygon(c(0, radii[i] * cos(a)), c(0, radii[i] * sin(a)),
                      col = col, border = border, ...)
  }
  sg <- screen(grid)
  rho <- sqrt(2 * mix)
  graphics::lines(rho * cos(sg), rho * sin(sg), col = line_col, lwd = 3)
  for (j in seq_len(x$k)) {
    rj <- sqrt(2 * comps[, j])
    graphics::lines(rj * cos(sg), rj * sin(sg), col = comp_col[j], lwd = 2,
                    lty = 2)
  }
  q <- (0:3) * turn / 4
  sq <- screen(q)
  graphics::segments(rmax * cos(sq), rmax * sin(sq), 1.04 * rmax * cos(sq),
                     1.04 * rmax * sin(sq), col = "grey40")
  graphics::text(1.13 * rmax * cos(sq), 1.13 * rmax * sin(sq),
                 quarter_labels(disp$template, conv$units), xpd = NA)
  graphics::legend("bottom", horiz = FALSE, ncol = 2L, bty = "n",
                   legend = c("data", "mixture", paste("component", seq_len(x$k))),
                   fill = c(col, NA, rep(NA, x$k)),
                   border = c(border, NA, rep(NA, x$k)),
                   lty = c(NA, 1, rep(2, x$k)), lwd = c(NA, 3, rep(2, x$k)),
                   col = c(NA, line_col, comp_col))
  invisible(x)
}

# The linear view: a histogram over one turn from the mixture's lowest point.
plot_mix_linear <- function(x, cf, curves, w, bins, main, xlab, col, border,
                            line_col, comp_col, ...) {
  grid0 <- seq(-pi, pi, length.out = 721L)[-721L]
  lo <- grid0[which.min(rowSums(curves(grid0)))]
  grid <- seq(lo, lo + 2 * pi, length.out = 721L)
  comps <- curves(grid)
  mix <- rowSums(comps)
  y <- lo + (x$y - lo) %% (2 * pi)
  cuts <- seq(lo, lo + 2 * pi, length.out = bins + 1L)
  cell <- findInterval(y, cuts, rightmost.closed = TRUE, all.inside = TRUE)
  dens <- tapply(w, factor(cell, levels = seq_len(bins)), sum)
  dens[is.na(dens)] <- 0
  dens <- as.vector(dens) / (sum(w) * diff(cuts))
  graphics::plot(range(cuts), c(0, max(dens, mix) * 1.05), type = "n",
                 main = main, xlab = xlab, ylab = "density", ...)
  graphics::rect(cuts[-length(cuts)], 0, cuts[-1L], dens, col = col,
                 border = border)
  # The mixture first, the components over it: where they are well apart,
  # each component runs along the mixture near its mode.
  graphics::lines(grid, mix, col = line_col, lwd = 3)
  for (j in seq_len(x$k)) {
    graphics::lines(grid, comps[, j], col = comp_col[j], lwd = 2, lty = 2)
  }
  # The legend goes to the upper corner over the lower third of the curve.
  third <- length(grid) %/% 3L
  corner <- if (max(mix[seq_len(third)]) <
                max(mix[length(grid) - seq_len(third) + 1L])) "topleft"
            else "topright"
  graphics::legend(corner,
                   legend = c("data", "mixture", paste("component", seq_len(x$k))),
                   fill = c(col, NA, rep(NA, x$k)),
                   border = c(border, NA, rep(NA, x$k)),
                   lty = c(NA, 1, rep(2, x$k)), lwd = c(NA, 3, rep(2, x$k)),
                   col = c(NA, line_col, comp_col), bty = "n")
}
