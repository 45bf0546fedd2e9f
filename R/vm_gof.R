#' Goodness of fit of the von Mises distribution
#'
#' Tests whether angles come from a von Mises distribution (or, with `null =
#' "uniform"`, from the uniform distribution on the circle) with Watson's
#' \eqn{U^2}{U2}, Kuiper's \eqn{V} or the Anderson-Darling \eqn{A^2}{A2}
#' statistic of the probability-integral transforms of the angles, and a
#' parametric-bootstrap p-value.
#'
#' The mean direction and concentration are unknown and estimated by maximum
#' likelihood, which changes the null distribution of every statistic from
#' its textbook form. The p-value therefore comes from `B` samples of the
#' same size drawn from the fitted distribution, each of which is refitted,
#' transformed with its own estimates and scored like the data: it is
#' \eqn{(1 + \#\{T_b \ge T\}) / (B + 1)}{(1 + #(T_b >= T)) / (B + 1)}, the
#' exact level of the Monte Carlo test. The transform is the distribution
#' function on the arc that starts at the anti-mode \eqn{\hat\mu - \pi}{mu -
#' pi}; Watson's and Kuiper's statistics do not depend on that origin,
#' Anderson-Darling's does, and it is the same in the data and in every
#' replicate. Under `null = "uniform"` nothing is estimated and the transform
#' is the arc length from the anti-mean direction over \eqn{2\pi}{2 pi}.
#' Watson's and Kuiper's statistics then have a known null distribution, and
#' unless `B` is given the p-value is computed from it, with no replicates:
#' the upper tail of the asymptotic distribution at Stephens' (1970)
#' modified statistic, \eqn{U^{*2} = (U^2 - 0.1/n + 0.1/n^2)(1 + 0.8/n)}{U2*
#' = (U2 - 0.1/n + 0.1/n^2)(1 + 0.8/n)} and \eqn{V^* = V(\sqrt n + 0.155 +
#' 0.24/\sqrt n)}{V* = V (sqrt(n) + 0.155 + 0.24 / sqrt(n))}, which makes the
#' asymptotic tail close to the exact one from small samples on (Stephens
#' gives it for n of 4 or more at the usual levels; for n of 2 and 3 it is
#' rougher). The tails are summed to full double precision: \eqn{P(U^2_\infty
#' > u) = 2 \sum_{m \ge 1} (-1)^{m-1} e^{-2 m^2 \pi^2 u}}{P(U2 > u) = 2 sum
#' (-1)^(m-1) exp(-2 m^2 pi^2 u)} and \eqn{P(V_\infty > v) = 2 \sum_{m \ge
#' 1} (4 m^2 v^2 - 1) e^{-2 m^2 v^2}}{P(V > v) = 2 sum (4 m^2 v^2 - 1) exp(-2
#' m^2 v^2)}, or below the middle of the distribution their forms after
#' Jacobi's transformation, \eqn{P(U^2_\infty \le u) = \sqrt{2 / (\pi u)}
#' \sum_{m \ge 1} e^{-(2m-1)^2 / 8u}}{P(U2 <= u) = sqrt(2 / (pi u)) sum
#' exp(-(2m - 1)^2 / (8 u))} and \eqn{P(V_\infty \le v)
#' = \sqrt2 \pi^{5/2} v^{-3} \sum_{m \ge 1} m^2 e^{-\pi^2 m^2 / 2v^2}}{P(V
#' <= v) = sqrt(2) pi^(5/2) v^-3 sum m^2 exp(-pi^2 m^2 / (2 v^2))}, which
#' converge fast where the first forms do not. With `B` given, and always
#' for Anderson-Darling's statistic (whose null distribution depends on the
#' origin, here the sample's own anti-mean direction), the p-value comes
#' from `B` uniform samples as under the von Mises null.
#'
#' The replicates are drawn with R's random number generator, in the same
#' order whatever `threads` is, and the thread count only splits the
#' deterministic work, so under [set.seed()] the p-value is the same for
#' every thread count. The test reports its progress through the
#' \pkg{progressr} package when that is in use: enable a handler with
#' `progressr::handlers(global = TRUE)` or wrap the call in
#' `progressr::with_progress()`.
#'
#' @param x Numeric vector of angles in `units` or a `circular` object
#'   (missing values are dropped), or a [vm_fit()] result, whose angles are
#'   used (and refitted by maximum likelihood: a fit's bias correction plays
#'   no part in the test).
#' @param statistic `"watson"`, `"kuiper"` or `"anderson-darling"`.
#' @param B Number of bootstrap replicates, a whole number from 1 to 1e6
#'   (999 when not given). Under `null = "uniform"` Watson's and Kuiper's
#'   tests use no replicates unless `B` is given.
#' @param null `"vonmises"` for the test of fit of the von Mises model with
#'   estimated parameters, `"uniform"` for a test of uniformity.
#' @param threads Number of threads for the draws, transforms and
#'   statistics.
#' @param units Units of `x`, `"radians"` (the default), `"degrees"` or
#'   `"hours"`; see
#'   [vanomir-units]. Not used for a fit, which knows its own.
#' @return An object of class `htest` with `statistic` (`U2`, `V` or `A2`),
#'   `parameter` (the number of replicates `B`; the sample size `n` where the
#'   p-value comes from the null distribution), `p.value`, `estimate` (the
#'   fitted `mu`, in the units and conventions of the data, and `kappa`;
#'   absent under `null = "uniform"`), `method`,
#'   `data.name`, and `replicates`, the statistic of every bootstrap sample
#'   (absent without replicates).
#' @references M. A. Stephens (1970). Use of the Kolmogorov-Smirnov,
#'   Cramer-von Mises and related statistics without extensive tables.
#'   \emph{Journal of the Royal Statistical Society B} \bold{32}, 115--122.
#'
#'   G. S. Watson (1961). Goodness-of-fit tests on a circle.
#'   \emph{Biometrika} \bold{48}, 109--114.
#'
#'   N. H. Kuiper (1960). Tests concerning random points on a circle.
#'   \emph{Proceedings of the Koninklijke Nederlandse Akademie van
#'   Wetenschappen A} \bold{63}, 38--47.
#'
#'   K. V. Mardia and P. E. Jupp (2000). \emph{Directional Statistics},
#'   sections 6.3 and 7.2. Wiley.
#' @seealso [rayleigh_test()], [vm_fit()].
#' @examples
#' set.seed(1)
#' vm_gof(wind, B = 199, threads = 2)
#' vm_gof(rvm(50, 1, 2), statistic = "kuiper", B = 199)
#' vm_gof(wind, null = "uniform")
#' vm_gof(wind, "kuiper", null = "uniform")
#' vm_gof(wind * 180 / pi, B = 199, units = "degrees")$estimate
#' @export
vm_gof <- function(x, statistic = c("watson", "kuiper", "anderson-darling"),
                   B = 999L, null = c("vonmises", "uniform"),
                   threads = getOption("vanomir.threads", 1L),
                   units = c("radians", "degrees", "hours")) {
  dname <- paste(deparse(substitute(x)), collapse = " ")
  statistic <- check_choice(statistic, "statistic")
  null <- check_choice(null, "null")
  B_given <- !missing(B)
  B <- check_replicates(B)
  threads <- check_threads(threads)
  call <- sys.call()
  a <- NULL
  if (inherits(x, "vm_fit")) {
    y <- fit_angles(x, call)
    conv <- conventions_of(x)
  } else {
    a <- angles_in(x, units, missing(units), warn = TRUE, name = "x",
                   defer_degrees = TRUE, keep = TRUE)
    y <- a$x
    conv <- a$conv
  }
  if (!is.double(y)) y <- as.double(y)
  # One pass for the count, the missing and infinite angles, the degrees
  # warning and the fit's sums.
  st <- vm_resultant(y, threads = threads, call = call,
                     warn = if (!is.null(a)) function(s) warn_if_degrees(a, s, "x", call))
  if (!is.finite(st$C) || !is.finite(st$S)) {
    infinite_error("x", call)
  }
  n <- st$n_kept
  if (n <= .Machine$integer.max) n <- as.integer(n)
  if (n < 2L) {
    too_few_error("x", n, 2L, call)
  }
  if (st$n_missing > 0 || !is.null(attributes(y))) {
    y <- y[!is.na(y)]
    attributes(y) <- NULL
  }
  which <- match(statistic, c("watson", "kuiper", "anderson-darling")) - 1L
  # The pass's sums are those of the angles kept when none is missing (the
  # blocks of the sums depend on the length).
  fit <- if (st$n_missing > 0) fit_columns(y, n, 1L, threads)
         else fit_from_resultant(y, st, threads)
  mu <- fit$mu
  # Under the uniform null the transform is that of kappa = 0: the arc
  # length from the anti-mean direction over 2 pi.
  kappa <- 0
  if (null == "vonmises") {
    if (!st$distinct) {
      one_angle_error("x", call)
    }
    kappa <- fit$kappa
  }
  observed <- native_gof_edf(y, n, mu, kappa, which, threads)
  sym <- c(watson = "U2", kuiper = "V", `anderson-darling` = "A2")[[statistic]]
  label <- c(watson = "Watson's U2", kuiper = "Kuiper's V",
             `anderson-darling` = "Anderson-Darling A2")[[statistic]]
  if (null == "uniform" && !B_given && statistic != "anderson-darling") {
    p <- if (statistic == "watson") {
      watson_u2_upper((observed - 0.1 / n + 0.1 / n^2) * (1 + 0.8 / n))
    } else {
      kuiper_v_upper(observed * (sqrt(n) + 0.155 + 0.24 / sqrt(n)))
    }
    return(structure(list(
      statistic = stats::setNames(observed, sym), parameter = c(n = n),
      p.value = p,
      method = paste(label, "test of uniformity (asymptotic distribution",
                     "of Stephens' modified statistic)"),
      data.name = dname), class = "htest"))
  }

  tb <- numeric(B)
  per_chunk <- max(1L, min(B, gof_chunk %/% n))
  # Only when progressr is in use: a handler or with_progress() has loaded
  # it. Loading it here would change the session for nothing.
  progress <- if (isNamespaceLoaded("progressr")) {
    progressr::progressor(steps = B)
  }
  done <- 0L
  while (done < B) {
    m <- min(per_chunk, B - done)
    yb <- if (null == "vonmises") {
      draw_vm(n * m, mu, kappa, threads)
    } else {
      stats::runif(n * m, -pi, pi)
    }
    fb <- fit_columns(yb, n, m, threads)
    mub <- fb$mu
    kb <- if (null == "vonmises") fb$kappa else numeric(m)
    tb[done + seq_len(m)] <- native_gof_edf(yb, n, mub, kb, which, threads)
    done <- done + m
    if (!is.null(progress)) progress(amount = m)
  }

  out <- list(statistic = stats::setNames(observed, sym),
              parameter = c(B = B),
              p.value = (1 + sum(tb >= observed)) / (B + 1),
              method = if (null == "vonmises") {
                paste(label, "test of fit to the von Mises distribution",
                      "(parametric bootstrap, mu and kappa re-estimated)")
              } else {
                paste(label, "test of uniformity (Monte Carlo p-value)")
              },
              data.name = dname, replicates = tb)
  if (null == "vonmises") {
    out$estimate <- c(mu = direction_out(mu, conv), kappa = kappa)
  }
  structure(out, class = "htest")
}

# The upper tails of the asymptotic null distributions of Watson's U2 and
# Kuiper's sqrt(n) V under a fully specified null, to full double
# precision. Each has a series that converges fast in the upper tail and,
# by Jacobi's transformation of the theta function it comes from, another
# for the lower one; they switch where both need a handful of terms (the
# terms fall as exp(-2 m^2) or faster there), and the lower one gives the
# tail as one minus a value of at most 3/4, so at most two bits cancel.
watson_u2_upper <- function(u) vapply(u, watson_u2_upper_one, 1)

watson_u2_upper_one <- function(u) {
  if (is.na(u)) return(NA_real_)
  if (u <= 0) return(1)
  m <- 1:40
  if (u >= 1 / pi^2) {
    # 2 sum (-1)^(m-1) exp(-2 m^2 pi^2 u), summed from the smallest term.
    t <- exp(-2 * m^2 * pi^2 * u)
    min(1, 2 * sum(rev((-1)^(m - 1) * t)))
  } else {
    # U2 is distributed as K^2 / pi^2 (K Kolmogorov's limit), whose lower
    # tail at x = pi sqrt(u) is sqrt(2 pi) / x sum exp(-(2m - 1)^2 pi^2 / 8x^2).
    lower <- sqrt(2 / (pi * u)) * sum(rev(exp(-(2 * m - 1)^2 / (8 * u))))
    1 - lower
  }
}

kuiper_v_upper <- function(v) {
  if (is.na(v)) return(NA_real_)
  if (v <= 0) return(1)
  m <- 1:40
  if (v >= 1) {
    t <- (4 * m^2 * v^2 - 1) * exp(-2 * m^2 * v^2)
    min(1, 2 * sum(rev(t)))
  } else {
    lower <- sqrt(2) * pi^2.5 / v^3 * sum(rev(m^2 * exp(-pi^2 * m^2 / (2 * v^2))))
    1 - lower
  }
}
