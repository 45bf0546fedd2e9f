#' The von Mises distribution function
#'
#' `pvm` gives the probability that a von Mises angle with mean direction `mu`
#' and concentration `kappa` lies on the arc that runs counter-clockwise from
#' `from` to `q`.
#'
#' @section The arc:
#' The arc starts at `from` and has length `q - from` reduced by whole turns
#' of \eqn{2\pi}{2 pi} into \eqn{[0, 2\pi)}{[0, 2 pi)}, with `from` as
#' given (so the default `from = mu - pi` is the double R computes). The
#' difference and its reduction are exact, not rounded: the turn is
#' \eqn{2\pi}{2 pi} itself, not R's `2 * pi` (which is 2.4e-16 short), so an
#' arc a few ulps long, or a few ulps short of the turn, keeps its length,
#' and an arc ending within 1e-16 of `mu` is resolved (for a large `kappa`
#' that is where the probability lies). (Beyond \eqn{2^{40}}{2^40} radians,
#' where one ulp of an angle is more than 1e-4 of a turn, angles are first
#' reduced modulo R's `2 * pi`.) `lower.tail = FALSE` gives the rest of the
#' turn, the arc from `q` to `from + 2 * pi`. The function is 0 at `from`
#' and reaches 1 at the end of the turn: `q` equal to `from + 2 * pi` (as R
#' computes it, or the double nearest the exact sum) gives the whole turn,
#' as does a `q` between R's end and the exact one, so that `pvm(qvm(1))`
#' is 1 and `pvm(qvm(0))` is 0. Beyond that end, angles are taken modulo a
#' full turn, so `pvm(q + 2 * pi)` is `pvm(q)` for `q`
#' inside the turn. With the default `from = mu - pi` (the anti-mode, as in
#' `circular::pvonmises`) the function runs from 0 at the anti-mode through
#' 1/2 at `mu` to 1 at the anti-mode again, and is symmetric:
#' `pvm(mu + t) + pvm(mu - t) = 1`. `from = 0` gives the other common
#' convention, the probability of `[0, q)` for `q` in
#' \eqn{[0, 2\pi)}{[0, 2 pi)}.
#'
#' In degrees (or for a `circular` object), the arc's length `q - from` and
#' the position of its end from `mu` are taken as differences of the
#' caller's own values, exactly, and reduced by whole turns of 360 degrees
#' before they are converted to radians, so that a short arc keeps its
#' relative accuracy; the end of the turn is then `from + 360`.
#' ```
#'             mu                   pvm(q, mu, kappa):  probability of the
#'          .-''''-.                arc from `from` counter-clockwise to q
#'        q/        \
#'        |    +     |   mu = 0, from = -pi:
#'         \        /      pvm(-pi / 2) = P(-pi <= angle <= -pi / 2)
#'          '-.__.-'       pvm(pi / 2)  = P(-pi <= angle <= pi / 2)
#'           from
#' ```
#'
#' @section Accuracy:
#' The smaller tail is computed directly (not as one minus the other), to
#' a few times 1e-14 relative wherever it is above 1e-300, for every `kappa` from 0
#' to `.Machine$double.xmax`; the log (`log.p = TRUE`) keeps that accuracy far
#' beyond the underflow of the probability itself. The method: the arc is cut
#' at `mu` and at the anti-mode, and each piece is the density at its end
#' nearer `mu` times an integral whose integrand is at most 1, computed by
#' Gauss-Legendre quadrature in the chord variable \eqn{2\sin(s/2)}{2
#' sin(s/2)}, in which the exponent is an exact quadratic; for `kappa` up to 3
#' the tails from the anti-mode come instead from the Fourier series of the
#' distribution function in the Bessel ratios \eqn{I_j(\kappa) /
#' I_0(\kappa)}{I_j(kappa) / I_0(kappa)}, rearranged so that short tails keep
#' their relative accuracy (the source, `src/dist_vm_cdf.cpp`, gives the
#' details). `kappa = 0` is exactly the uniform
#' distribution, and `kappa = Inf` the point mass at `mu`. The result is
#' non-decreasing in `q` over `[from, from + 2 pi]` up to the last few bits.
#'
#' @param q Numeric vector of angles (in `units`), or a `circular` object.
#' @param mu Mean directions (in the units of `q`), recycled.
#' @param kappa Concentrations, recycled; `kappa < 0` gives `NaN` with a
#'   warning.
#' @param from Where the arc starts (in the units of `q`), recycled; by default the
#'   anti-mode `mu - pi`.
#' @param lower.tail If `TRUE` the probability of the arc from `from` to `q`,
#'   else of the rest of the turn.
#' @param log.p If `TRUE` the natural log of the probability.
#' @param threads Number of threads, a whole number `>= 1`. Requests above
#'   the number of processors are capped. The default is the option
#'   `vanomir.threads`, or 1.
#' @param units Units of the angles (`q`, `mu`, `from`), `"radians"` (the
#'   default), `"degrees"` or `"hours"`; see [vanomir-units]. A `circular` object is read
#'   in its own units, zero and rotation (`from` to `q` then runs in its
#'   direction of rotation); `from` and `mu` are in the same conventions.
#'   Without `from`, the arc starts at the anti-mode.
#' @return A numeric vector of the length of the longest of `q`, `mu`,
#'   `kappa` and `from` (0 if one has length 0), recycled as in
#'   [stats::pnorm()], with the attributes of `q` when `q` is the longest.
#'   `NA` and `NaN` propagate; an infinite angle gives `NaN` with a warning.
#' @seealso [qvm()], [vm_arc()], [dvm()], [rvm()].
#' @examples
#' pvm(c(-pi / 2, 0, pi / 2), mu = 0, kappa = 2)
#' # The same probability by integrating the density:
#' integrate(dvm, -pi, -pi / 2, mu = 0, kappa = 2)$value
#' # The probability of a wind from the west sector (bearings between 225
#' # and 315 degrees, clockwise from north as the data are) under a fitted
#' # model:
#' fit <- vm_fit(wind)
#' pvm(7 * pi / 4, coef(fit)["mu"], coef(fit)["kappa"], from = 5 * pi / 4)
#' # Far tails, accurately, also on the log scale:
#' pvm(-1, kappa = 1000)
#' pvm(-pi / 2, kappa = 1e4, log.p = TRUE)
#' # In degrees: the probability of 0 to 90 degrees.
#' pvm(90, mu = 45, kappa = 3, from = 0, units = "degrees")
#' @export
pvm <- function(q, mu = 0, kappa = 1, from = mu - pi, lower.tail = TRUE,
                log.p = FALSE, threads = getOption("vanomir.threads", 1L),
                units = c("radians", "degrees", "hours")) {
  # Plain angles in radians, one mu and kappa, the default from: straight to
  # the routine, unless the result holds a missing value, whose handling
  # (and warning) the full path below gives.
  if (missing(units) && missing(from) && is.double(q) &&
      is.null(attributes(q)) &&
      is.double(mu) && length(mu) == 1L && is.null(attributes(mu)) &&
      is.double(kappa) && length(kappa) == 1L && is.null(attributes(kappa)) &&
      is.logical(lower.tail) && length(lower.tail) == 1L &&
      !is.na(lower.tail) && is.logical(log.p) && length(log.p) == 1L &&
      !is.na(log.p) && is.integer(threads) && length(threads) == 1L &&
      !is.na(threads) && threads >= 1L) {
    out <- native_pvm(q, mu, kappa, mu - pi, lower.tail, log.p, threads)
    if (!anyNA(out)) return(out)
  }
  check_numeric(q, "q")
  check_numeric(mu, "mu")
  check_numeric(kappa, "kappa")
  if (!missing(from)) check_numeric(from, "from")
  check_true_false(lower.tail, "lower.tail")
  check_true_false(log.p, "log.p")
  threads <- check_threads(threads)
  ang <- angles_in(q, units, missing(units), name = "q")
  conv <- ang$conv
  plain <- conv$units == "radians" && conv$zero == 0 &&
    conv$rotation == "counter"
  if (!plain && in_frame(mu, conv) && (missing(from) || in_frame(from, conv))) {
    qc <- as.double(unclass(q))
    attributes(qc) <- ang$attrs
    muc <- as.double(unclass(mu))
    fromc <- if (missing(from)) muc - full_turn(conv) / 2 else
      as.double(unclass(from))
    return(pvm_in_frame(qc, muc, kappa, fromc, conv, lower.tail, log.p,
                        threads, sys.call()))
  }
  mu_r <- param_in(mu, conv)
  from_r <- if (missing(from)) mu_r - pi else param_in(from, conv, "from")
  qq <- ang$x
  if (!is.null(ang$attrs)) attributes(qq) <- ang$attrs
  pvm_internal(qq, mu_r, kappa, from_r, conv, lower.tail, log.p, threads,
               sys.call())
}

# Whether the angle parameter x is read in the conventions `conv` (a plain
# number, or a circular object in the same ones).
in_frame <- function(x, conv) {
  if (!is_circular(x)) return(TRUE)
  own <- circular_conv(x, "x", NULL)
  identical(own[c("units", "zero", "rotation")], conv[c("units", "zero", "rotation")])
}

# The distribution function on angles in the caller's conventions `conv`
# (qc carrying the attributes the result keeps). The routine depends on its
# angles only through the exact differences q - from and from - mu; these
# are taken here in the caller's own values, so that converting units adds
# one rounding to each difference, relative to it, rather than one to each
# angle (which lands whole on a short arc).
pvm_in_frame <- function(qc, muc, kappa, fromc, conv, lower.tail, log.p,
                         threads, call) {
  n <- recycled_n(list(qc, muc, kappa, fromc), warn = TRUE, call = call)
  at <- if (length(qc) == n) attributes(qc) else NULL
  given <- list(rep_len(as.double(qc), n), rep_len(muc, n), rep_len(fromc, n))
  arc <- do.call(frame_arc, c(given, list(conv)))
  # Missing and infinite values as they came, for the routine to see.
  for (j in 1:3) {
    odd <- !is.finite(given[[j]])
    arc[[j]][odd] <- given[[j]][odd]
    arc[[j]][!odd & is.na(arc[[j]])] <- 0
  }
  out <- dist_call(native_pvm, arc[[1]], list(arc[[2]], kappa, arc[[3]]),
                   lower.tail, log.p, threads, call)
  attributes(out) <- at
  out
}

# The arc from `from` to q in the conventions `conv` as angles (q', mu',
# from') for the routine: q' = 0, from' = -L and mu' = -B, L the arc's
# length and B its end from the mode (clockwise, the arc runs internally
# from q to `from`, so its end is `from`), each reduced by whole turns in the
# caller's units (exactly, for 360 and 24; with the rest of 2 pi for
# radians) and then scaled to radians. At the end of the turn, q equal to
# from + turn as a double, the whole turn: (2 pi, 0, 0) to the routine.
frame_arc <- function(q, mu, from, conv) {
  turn <- full_turn(conv)
  # The part of 2 pi that R's 2 * pi misses.
  turn_lo <- if (conv$units == "radians") 2.4492935982947064e-16 else 0
  k <- unit_scale(conv)
  d <- exact_difference(q, from)
  e <- if (conv$rotation == "clock") exact_difference(mu, from) else
    exact_difference(q, mu)
  top <- exact_difference(from, -turn)
  # Past R's from + 2 * pi, up to the exact end: the whole turn as well.
  past <- (d$hi - turn) + d$lo
  whole <- !is.na(q) & (q == from + turn | q == top$hi + (top$lo + turn_lo) |
                          (past >= 0 & past <= turn_lo))
  len <- reduce_turns(d, turn, turn_lo) * k
  end <- reduce_turns(e, turn, turn_lo) * k
  x <- numeric(length(q))
  x[whole] <- 2 * pi
  len[whole] <- 0
  end[whole] <- 0
  list(x, -end, -len)
}

# a - b as an unevaluated sum hi + lo, exactly (Knuth's two-sum).
exact_difference <- function(a, b) {
  hi <- a - b
  bb <- hi - a
  list(hi = hi, lo = (a - (hi - bb)) + (-b - bb))
}

# hi + lo reduced by whole turns of turn + turn_lo into about [-turn / 2,
# turn / 2], rounded once: m * turn is exact for a turn of 360 or 24 (m
# below 2^40) and for 2 * pi with |m| <= 2 (further turns of 2 * pi round by
# an ulp of m * turn), and hi - m * turn is exact, the two being within a
# factor 2 of each other.
reduce_turns <- function(d, turn, turn_lo) {
  m <- round(d$hi / turn)
  ((d$hi - m * turn) + d$lo) - m * turn_lo
}

# The distribution function on angles in the internal frame: qq (carrying
# the attributes the result keeps), mu_r and from_r in radians; `conv` the
# caller's conventions.
pvm_internal <- function(qq, mu_r, kappa, from_r, conv, lower.tail, log.p,
                         threads, call) {
  # Clockwise angles run the other way round in the internal frame: the arc
  # from `from` to q there starts at q.
  if (conv$rotation == "clock") {
    dist_call(native_pvm, from_r, list(mu_r, kappa, qq), lower.tail, log.p,
              threads, call, keep = qq)
  } else {
    dist_call(native_pvm, qq, list(mu_r, kappa, from_r), lower.tail, log.p,
              threads, call)
  }
}

# Runs a distribution routine on x and the parameters `par` (mu, kappa,
# from), recycled as pnorm does: parameters of length 1 are passed as they
# are (the routine recycles them), others are brought to the common length.
# NA and NaN in the inputs come back as they went in; NaN made from other
# values (a negative kappa, an infinite angle) gives R's usual warning.
dist_call <- function(routine, x, par, lower.tail, log.p, threads, call, ...,
                      keep = x) {
  n <- recycled_n(c(list(x), par), warn = TRUE, call = call)
  at <- if (length(keep) == n) attributes(keep) else NULL
  fit <- function(a) {
    a <- as.double(a)
    if (length(a) == n || length(a) == 1L) a else rep_len(a, n)
  }
  x <- fit(x)
  par <- lapply(par, fit)
  if (length(x) != n) x <- rep_len(x, n)
  out <- routine(x, par[[1]], par[[2]], par[[3]], lower.tail, log.p,
                 threads, ...)
  if (anyNA(out)) {
    made <- is.nan(out)
    # In reverse, so that the first missing argument sets the result.
    for (a in rev(c(list(x), par))) {
      miss <- if (length(a) == 1L) rep_len(is.na(a), n) else is.na(a)
      made <- made & !miss
      if (length(a) == 1L) {
        if (is.na(a)) out[] <- a
      } else if (any(miss)) {
        out[miss] <- a[miss]
      }
    }
    if (any(made)) warning(simpleWarning("NaNs produced", call = call))
  }
  attributes(out) <- at
  out
}

#' The von Mises quantile function
#'
#' `qvm` inverts [pvm()]: it gives the angle `q` in `[from, from + 2 pi]`
#' such that the arc from `from` counter-clockwise to `q` holds probability
#' `p` (with `lower.tail = FALSE`, such that the rest of the turn does).
#'
#' The quantile is found to within a few units in the last place: `p` lies
#' between `pvm()` at a few ulps below and above the returned angle, for
#' every `p` down to 1e-300 and every `log(p)` with `log.p = TRUE` (so far
#' tails beyond the underflow of `p` are reached). The smaller tail is
#' solved, from a start given by the normal distribution of the scaled chord
#' \eqn{2\sqrt\kappa \sin(t/2)}{2 sqrt(kappa) sin(t/2)}, by Newton's method
#' kept inside a bracket that holds the root (on the log of the tail where it
#' is small); a few evaluations of the distribution function per quantile
#' are usual. `qvm(0)` is `from` and `qvm(1)` is `from + 2 * pi` (in
#' degrees `from + 360`), where [pvm()] is 0 and 1; with the default `from`,
#' `qvm(0.5)` is `mu`, exactly. `kappa = 0` gives the uniform
#' quantiles, `kappa = Inf` the point `mu`.
#'
#' @param p Numeric vector of probabilities (log probabilities with `log.p =
#'   TRUE`); values outside `[0, 1]` give `NaN` with a warning.
#' @inheritParams pvm
#' @return A numeric vector of angles in `[from, from + 2 pi]` (in `units`;
#'   a `circular` object when `mu` is one), recycled as in [stats::qnorm()],
#'   with the attributes of `p` when `p` is the longest.
#' @seealso [pvm()], [vm_arc()].
#' @examples
#' qvm(c(0.025, 0.5, 0.975), mu = 1, kappa = 5)
#' pvm(qvm(0.3, kappa = 2), kappa = 2)
#' # Quantiles far in the tail, from log probabilities:
#' qvm(-5000, kappa = 1e4, log.p = TRUE)
#' qvm(0.975, mu = 90, kappa = 5, units = "degrees")
#' @export
qvm <- function(p, mu = 0, kappa = 1, from = mu - pi, lower.tail = TRUE,
                log.p = FALSE, threads = getOption("vanomir.threads", 1L),
                units = c("radians", "degrees", "hours")) {
  check_numeric(p, "p")
  check_numeric(mu, "mu")
  check_numeric(kappa, "kappa")
  if (!missing(from)) check_numeric(from, "from")
  check_true_false(lower.tail, "lower.tail")
  check_true_false(log.p, "log.p")
  threads <- check_threads(threads)
  conv <- units_conv(units, mu)
  mu_r <- param_in(mu, conv)
  from_r <- if (missing(from)) mu_r - pi else param_in(from, conv, "from")
  clock <- conv$rotation == "clock"
  # Clockwise, the arc from `from` to q is internally the one from q to
  # `from`: the other tail, and a quantile a turn below `from`.
  q <- dist_call(native_qvm, p, list(mu_r, kappa, from_r),
                 if (clock) !lower.tail else lower.tail, log.p, threads,
                 sys.call(), FALSE)
  if (conv$units == "radians" && conv$zero == 0 && !clock && !conv$circular) {
    return(q)
  }
  at <- attributes(q)
  v <- from_internal(q, conv)
  turn <- full_turn(conv)
  if (clock) v <- v + turn
  # The ends of the arc and mu as the caller's own values, not as their
  # round trip through radians: pvm() gives 0 and 1 at exactly `from` and
  # `from` + turn.
  n <- length(q)
  known <- !is.na(q)
  if (missing(from) || in_frame(from, conv)) {
    fromc <- if (missing(from)) as.double(unclass(mu)) - turn / 2 else
      as.double(unclass(from))
    fromc <- rep_len(fromc, n)
    fr <- rep_len(from_r, n)
    end <- known & (q == fr | q == fr + 2 * pi)
    top <- abs(v - (fromc + turn)) < abs(v - fromc)
    v[end] <- fromc[end] + ifelse(top[end], turn, 0)
  }
  muc <- rep_len(as.double(unclass(mu)), n)
  at_mu <- known & q == rep_len(mu_r, n)
  v[at_mu] <- muc[at_mu] + turn * round((v[at_mu] - muc[at_mu]) / turn)
  attributes(v) <- at
  if (isTRUE(conv$circular)) v <- as_circular(v, conv)
  v
}

#' The shortest arc holding a given probability
#'
#' `vm_arc` gives, for a von Mises distribution with mean direction `mu` and
#' concentration `kappa`, the shortest arc that holds probability `level`:
#' for the unimodal, symmetric von Mises that is the arc centred at `mu`,
#' `mu - h` to `mu + h`, with equal tails `(1 - level) / 2` beyond each end.
#'
#' @param level Probabilities in `[0, 1]`, recycled.
#' @inheritParams pvm
#' @return A numeric matrix with columns `lower` and `upper` (the ends of the
#'   arc in the units of `mu`, `lower <= mu <= upper`), one row per element
#'   of the recycled arguments. Its length `upper - lower` is `2 * pi * level` for `kappa =
#'   0`, and tends to 0 as `kappa` grows.
#' @seealso [qvm()], [pvm()].
#' @examples
#' vm_arc(0.95, mu = 1, kappa = 5)
#' a <- vm_arc(c(0.5, 0.9), mu = 0, kappa = 2)
#' pvm(a[, "upper"], 0, 2) - pvm(a[, "lower"], 0, 2)   # the levels
#' # The central 95% of the wind directions under a fitted model:
#' fit <- vm_fit(wind)
#' vm_arc(0.95, coef(fit)["mu"], coef(fit)["kappa"])
#' @export
vm_arc <- function(level = 0.95, mu = 0, kappa = 1,
                   threads = getOption("vanomir.threads", 1L),
                   units = c("radians", "degrees", "hours")) {
  check_range(level, "level", 0, 1)
  check_numeric(mu, "mu")
  check_numeric(kappa, "kappa")
  threads <- check_threads(threads)
  conv <- units_conv(units, mu)
  mu_r <- param_in(mu, conv)
  n <- recycled_n(list(level, mu, kappa))
  level <- rep_len(as.double(level), n)
  mu_r <- rep_len(mu_r, n)
  # The half-width from the lower tail (1 - level) / 2, exact near level 1.
  h <- mu_r - qvm((1 - level) / 2, mu_r, kappa, threads = threads)
  # The arc is symmetric: in the caller's units, mu -/+ the half-width.
  m <- rep_len(as.double(unclass(mu)), n)
  h <- difference_out(h, conv)
  cbind(lower = m - h, upper = m + h)
}
