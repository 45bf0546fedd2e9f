# One-sample tests of uniformity with computed p-values: Rao's spacing test,
# the Hodges-Ajne test and Moore's rank Rayleigh test.

#' Tests of uniformity: Rao's spacing, Hodges-Ajne and Moore's test
#'
#' Omnibus and rank tests of the uniformity of angles on the circle, each
#' returning an `htest` whose `p.value` is computed, not read from a table
#' (its `method` says how).
#'
#' @section Rao's spacing test:
#' With the \eqn{n}{n} angles sorted around the circle and \eqn{T_i}{T_i}
#' the \eqn{n}{n} arcs between neighbours (in degrees), \eqn{U = \frac12
#' \sum |T_i - 360/n|}{U = sum(|T_i - 360 / n|) / 2}, as it is tabulated.
#' Under uniformity the arcs over \eqn{360}{360} are uniform on the simplex,
#' and the density of \eqn{u = U/360}{u = U / 360} is (Rao, 1976)
#' \deqn{f(u) = (n - 1)! \sum_{j=1}^{n-1} \binom{n}{j} h_j(u)
#' \frac{u^{n-j-1}}{(n-j-1)!},}{f(u) = (n - 1)! sum_j choose(n, j) h_j(u)
#' u^(n - j - 1) / (n - j - 1)!,}
#' with \eqn{h_j}{h_j} the density of the sum of \eqn{j}{j} uniform
#' variables on \eqn{(0, 1/n)}{(0, 1 / n)}, times \eqn{n^{-j}}{n^-j}: the
#' \eqn{j}{j} arcs shorter than \eqn{360/n}{360 / n} fall short by
#' \eqn{U}{U} in all, and the others exceed it by as much. \eqn{h_j}{h_j} is
#' a cardinal B-spline, evaluated by the recursion of Cox and de Boor (not
#' by its alternating sum, which loses every digit for \eqn{n}{n} beyond a
#' few dozen); all terms are positive, and \eqn{f}{f} is a polynomial
#' between multiples of \eqn{1/n}{1 / n}, so Gauss-Legendre quadrature of
#' enough nodes on each piece gives the tail \eqn{P(U \ge u)}{P(U >= u)}
#' exactly up to rounding (relative accuracy about \eqn{10^{-13}}{1e-13},
#' checked against 1500-bit arithmetic, also far in the tail). For
#' \eqn{n \le 100}{n <= 100} this is the p-value (its cost grows as
#' \eqn{n^4}{n^4}: a quarter of a second at 100). For larger
#' \eqn{n}{n}, or when `B` is given, the p-value is that of `B` Monte Carlo
#' samples (default 9999), reproducible under `set.seed()`: \eqn{(1 +
#' \#\{U_b \ge U\})/(B + 1)}{(1 + #(U_b >= U)) / (B + 1)}.
#'
#' @section Hodges-Ajne test:
#' The statistic \eqn{m}{m} is the fewest angles in any half-circle (open;
#' an angle on its edge is outside). Under uniformity, exactly for every
#' \eqn{n}{n} and \eqn{m < n/2}{m < n / 2},
#' \deqn{P(M \le m) = (n - 2m)\, 2^{1-n} \sum_{j \ge 0} \binom{n}{m - j(n -
#' 2m)},}{P(M <= m) = (n - 2 m) 2^(1 - n) sum_j choose(n, m - j (n - 2 m)),}
#' the reflection-principle count of the random walk that the angles and
#' their antipodes trace (Hodges, 1955; Ajne, 1968; the first term alone
#' is exact for \eqn{m < n/3}{m < n / 3}). It is summed in logs, so it
#' neither overflows nor underflows for large \eqn{n}{n}; its log is
#' kept in `log.p.value`, finite even where the p-value underflows to 0.
#'
#' @section Moore's test:
#' For vectors with directions \eqn{\theta_i}{theta_i} and lengths (or
#' weights) \eqn{r_i}{r_i}, the ranks \eqn{i}{i} of the \eqn{r}{r} (midranks
#' for ties) give \eqn{R^* = |\sum_i i\, e^{i\theta_{(i)}}| /
#' n^{3/2}}{R* = |sum(i exp(i theta_(i)))| / n^(3/2)} (Moore, 1980). Under
#' uniformity of the directions (independent of the lengths) \eqn{n^{3/2}
#' R^*}{n^(3/2) R*} is the length of a sum of vectors of fixed lengths and
#' independent uniform directions, whose distribution function is
#' Kluyver's integral \eqn{P(R^* \le \rho) = \rho \int_0^\infty
#' J_1(\rho t) \prod_i J_0(a_i t)\, dt}{P(R* <= rho) = rho int J1(rho t)
#' prod(J0(a_i t)) dt} with \eqn{a_i}{a_i} the ranks over \eqn{n^{3/2}}{n^(3
#' / 2)}. For \eqn{n \ge 8}{n >= 8} the p-value is that integral, by
#' Gauss-Legendre quadrature up to where a bound on the integrand says the
#' rest is below \eqn{10^{-11}}{1e-11} (absolute accuracy about
#' \eqn{10^{-10}}{1e-10}); for two angles it is in closed form; for
#' \eqn{3 \le n < 8}{3 <= n < 8} (where the integral converges too slowly)
#' and whenever `B` is given, it is a Monte Carlo p-value of `B` replicates
#' (default 99999, cheap at such sizes). The large-sample form
#' \eqn{e^{-3\rho^2}}{exp(-3 rho^2)} is given beside it in `p.asymptotic`.
#'
#' Missing angles are dropped, as [rayleigh_test()] does (for Moore's test,
#' the pairs with a missing angle or length).
#'
#' @param x Angles in `units`, or a `circular` object.
#' @param r For `moore_test()`: the lengths or weights of the vectors, as
#'   long as `x`.
#' @param B `NULL`, or the number of Monte Carlo samples (1 to 1e7).
#' @param units Units of the angles, `"radians"` (the default), `"degrees"`
#'   or `"hours"`.
#' @return An object of class `htest`: `statistic`, `parameter` (`n`),
#'   `p.value`, `method`, `data.name`.
#' @references J. S. Rao (1976). Some tests based on arc-lengths for the
#'   circle. \emph{Sankhya B} \bold{38}, 329--338.
#'
#'   J. L. Hodges (1955). A bivariate sign test. \emph{Annals of
#'   Mathematical Statistics} \bold{26}, 523--527.
#'
#'   B. Ajne (1968). A simple test for uniformity of a circular
#'   distribution. \emph{Biometrika} \bold{55}, 343--354.
#'
#'   B. R. Moore (1980). A modification of the Rayleigh test for vector
#'   data. \emph{Biometrika} \bold{67}, 175--180.
#'
#'   J. C. Kluyver (1906). A local probability problem. \emph{Proceedings
#'   of the Section of Sciences, Koninklijke Akademie van Wetenschappen te
#'   Amsterdam} \bold{8}, 341--350.
#' @seealso [rayleigh_test()], [vm_gof()].
#' @examples
#' rao_spacing_test(wind)
#' rao_spacing_test(c(10, 40, 52, 95, 170, 200, 260, 300), units = "degrees")
#' hodges_ajne_test(wind)
#' set.seed(1)
#' moore_test(rvm(30, 1, 1), r = rexp(30))
#' @name uniformity_tests
NULL

# The angles of a one-sample test, NA dropped, reduced to [0, 2 pi).
uniform_sample <- function(x, units, missing_units, call, min_n, name = "x") {
  a <- angles_in(x, units, missing_units, warn = TRUE, name = name,
                 call = call)
  v <- a$x[!is.na(a$x)]
  if (any(is.infinite(v))) infinite_error(name, call)
  if (length(v) < min_n) too_few_error(name, length(v), min_n, call)
  v %% (2 * pi)
}

# Gauss-Legendre nodes and weights on [-1, 1] (Golub and Welsch).
gauss_legendre <- function(m) {
  if (m == 1L) return(list(x = 0, w = 2))
  i <- seq_len(m - 1L)
  J <- matrix(0, m, m)
  J[cbind(i, i + 1L)] <- J[cbind(i + 1L, i)] <- i / sqrt(4 * i^2 - 1)
  e <- eigen(J, symmetric = TRUE)
  list(x = e$values, w = 2 * e$vectors[1L, ]^2)
}

# The density of Rao's normalised statistic u = U / 360 for n angles, at t
# (a vector). h_j(t) = n^(1 - j) M_j(n t), with M_j the cardinal B-spline
# of order j (the density of a sum of j uniforms on (0, 1)), by the
# recursion of Cox and de Boor, whose terms are all positive: no
# cancellation, for any n. M[, i + 1] holds M_k(n t - i); step k needs the
# columns up to n - 1 - k.
rao_density <- function(t, n) {
  x <- n * t
  Y <- outer(x, 0:(n - 2), "-")
  M <- (Y >= 0 & Y < 1) * 1
  lt <- log(t)
  out <- numeric(length(t))
  for (k in seq_len(n - 1L)) {
    if (k > 1L) {
      m <- ncol(M) - 1L
      # M_k(y) = (y M_{k-1}(y) + (k - y) M_{k-1}(y - 1)) / (k - 1)
      M <- (Y[, seq_len(m), drop = FALSE] * M[, seq_len(m), drop = FALSE] +
              (k - Y[, seq_len(m), drop = FALSE]) * M[, 1L + seq_len(m), drop = FALSE]) /
        (k - 1)
    }
    lc <- lfactorial(n - 1) + lchoose(n, k) - (k - 1) * log(n) -
      lfactorial(n - k - 1)
    out <- out + exp(lc + (n - k - 1) * lt) * M[, 1L]
  }
  out
}

# The largest n for which rao_upper() gives the p-value: its cost grows as
# n^4, a quarter of a second at this n.
rao_exact_max <- 100L

# P(u' >= u) for Rao's normalised statistic and n angles.
rao_upper <- function(u, n) {
  c0 <- 1 / n
  top <- 1 - c0
  if (u >= top) return(0)
  if (u <= 0) return(1)
  brk <- c(u, c0 * seq_len(n - 1L))
  brk <- sort(unique(brk[brk >= u & brk <= top]))
  g <- gauss_legendre(as.integer(ceiling(n / 2)) + 1L)
  a <- brk[-length(brk)]
  b <- brk[-1L]
  half <- (b - a) / 2
  t <- rep(half, each = length(g$x)) * g$x + rep((a + b) / 2, each = length(g$x))
  f <- rao_density(t, n)
  min(sum(rep(half, each = length(g$x)) * g$w * f), 1)
}

rao_statistic <- function(v) {
  n <- length(v)
  v <- sort(v)
  arcs <- c(diff(v), 2 * pi - v[n] + v[1L])
  sum(abs(arcs - 2 * pi / n)) / 2 / (2 * pi)
}

#' @rdname uniformity_tests
#' @export
rao_spacing_test <- function(x, B = NULL,
                             units = c("radians", "degrees", "hours")) {
  dname <- paste(deparse(substitute(x)), collapse = " ")
  call <- sys.call()
  B <- check_permutations(B, call)
  v <- uniform_sample(x, units, missing(units), call, 2L)
  n <- length(v)
  u <- rao_statistic(v)
  if (is.null(B) && n <= rao_exact_max) {
    p <- rao_upper(u, n)
    method <- "Rao's spacing test of uniformity (exact null distribution)"
  } else {
    if (is.null(B)) B <- 9999L
    p <- rao_monte_carlo(u, n, B)
    method <- sprintf(
      "Rao's spacing test of uniformity (Monte Carlo p-value, B = %d)", B)
  }
  out <- list(statistic = c(U = 360 * u), parameter = c(n = n), p.value = p,
              method = method, data.name = dname)
  structure(out, class = "htest")
}

# Monte Carlo p-value of Rao's statistic: the arcs of n uniform angles over
# a turn are n exponentials over their sum.
rao_monte_carlo <- function(u, n, B) {
  per <- max(1L, min(B, as.integer(2^22 %/% n)))
  count <- 0
  done <- 0L
  while (done < B) {
    m <- min(per, B - done)
    e <- matrix(stats::rexp(n * m), n)
    d <- sweep(e, 2L, colSums(e), "/")
    ub <- colSums(pmax(1 / n - d, 0))
    count <- count + sum(ub >= u * (1 - 1e-12))
    done <- done + m
  }
  (1 + count) / (B + 1)
}

# log P(M <= m) for the Hodges-Ajne count of n uniform angles.
hodges_ajne_log_p <- function(m, n) {
  d <- n - 2 * m
  if (d <= 0) return(0)
  j <- seq(0, floor(m / d))
  lt <- lchoose(n, m - j * d)
  top <- max(lt)
  min(log(d) + (1 - n) * log(2) + top + log(sum(exp(lt - top))), 0)
}

#' @rdname uniformity_tests
#' @export
hodges_ajne_test <- function(x, units = c("radians", "degrees", "hours")) {
  dname <- paste(deparse(substitute(x)), collapse = " ")
  call <- sys.call()
  v <- sort(uniform_sample(x, units, missing(units), call, 1L))
  n <- length(v)
  # The most angles in a closed half-circle starting at an angle; the fewest
  # in the open half-circle opposite is n minus that.
  ext <- c(v, v + 2 * pi)
  most <- max(findInterval(v + pi, ext) - seq_len(n) + 1L)
  m <- max(n - most, 0L)
  lp <- hodges_ajne_log_p(m, n)
  out <- list(statistic = c(m = m), parameter = c(n = n), p.value = exp(lp),
              method = "Hodges-Ajne test of uniformity (exact p-value)",
              data.name = dname, log.p.value = lp)
  structure(out, class = "htest")
}

# P(|sum a_i e^(i theta_i)| >= rho) for independent uniform theta_i, by
# Kluyver's integral, integrated by Gauss-Legendre panels up to where a
# bound on the integrand (|J0(x)| <= exp(-x^2 / 4) for x <= 2.4, and <=
# sqrt(2 / (pi x)) everywhere) leaves less than 1e-11.
kluyver_upper <- function(rho, a) {
  if (rho <= 0) return(1)
  if (rho >= sum(a)) return(0)
  env <- function(t) {
    x <- a * t
    b <- ifelse(x <= 2.4, exp(-x^2 / 4), pmin(1, sqrt(2 / (pi * x))))
    rho * min(0.6, sqrt(2 / (pi * rho * t))) * prod(b)
  }
  T <- 1
  while (env(T) * T > 1e-11 && T < 1e6) T <- T * 1.25
  width <- pi / (rho + sum(a))
  panels <- ceiling(T / width)
  g <- gauss_legendre(16L)
  lo <- (seq_len(panels) - 1) * width
  t <- rep(lo + width / 2, each = 16L) + rep(g$x * width / 2, panels)
  w <- rep(g$w * width / 2, panels)
  # The product of the J0(a_i t): where a_i t <= 0.2, from the series of
  # log J0 to x^12 (the next term is below 1e-16 there) over sums of powers
  # of the a_i, so that large samples cost no Bessel function per vector.
  a <- sort(a)
  k <- findInterval(0.2 / t, a)
  lp <- numeric(length(t))
  for (j in seq_along(log_j0_series)) {
    pw <- c(0, cumsum(a^(2 * j)))
    lp <- lp - log_j0_series[j] * t^(2 * j) * pw[k + 1L]
  }
  f <- besselJ(rho * t, 1) * exp(lp)
  for (i in which(0.2 / a < max(t))) {
    on <- k < i
    f[on] <- f[on] * besselJ(a[i] * t[on], 0)
  }
  min(max(1 - rho * sum(w * f), 0), 1)
}

# -log J0(x) = sum_j c_j x^(2 j): 1/4, 1/64, 1/576, 11/49152, 19/614400,
# 473/106168320.
log_j0_series <- c(1 / 4, 1 / 64, 1 / 576, 11 / 49152, 19 / 614400,
                   473 / 106168320)

#' @rdname uniformity_tests
#' @export
moore_test <- function(x, r, B = NULL,
                       units = c("radians", "degrees", "hours")) {
  dname <- paste(paste(deparse(substitute(x)), collapse = " "), "with lengths",
                 paste(deparse(substitute(r)), collapse = " "))
  call <- sys.call()
  B <- check_permutations(B, call)
  a <- angles_in(x, units, missing(units), warn = TRUE, name = "x",
                 call = call)
  check_numeric(r, "r", call)
  if (length(r) != length(a$x)) {
    arg_error(sprintf("'r' must have the length of 'x' (%d), not %d",
                      length(a$x), length(r)), call)
  }
  keep <- !is.na(a$x) & !is.na(r)
  v <- a$x[keep]
  r <- as.double(r[keep])
  if (any(is.infinite(v))) infinite_error("x", call)
  n <- length(v)
  if (n < 2L) too_few_error("x", n, 2L, call)
  w <- rank(r, ties.method = "average")
  rstar <- resultant_length(sum(w * cos(v)), sum(w * sin(v))) / n^1.5
  wt <- sort(w) / n^1.5
  if (is.null(B) && n == 2L) {
    cosang <- (rstar^2 - sum(wt^2)) / (2 * prod(wt))
    p <- acos(min(max(cosang, -1), 1)) / pi
    method <- "Moore's modified Rayleigh test (exact p-value)"
  } else if (is.null(B) && n >= 8L) {
    p <- kluyver_upper(rstar, wt)
    method <- "Moore's modified Rayleigh test (p-value by Kluyver's integral)"
  } else {
    if (is.null(B)) B <- 99999L
    p <- moore_monte_carlo(rstar, wt, B)
    method <- sprintf(
      "Moore's modified Rayleigh test (Monte Carlo p-value, B = %d)", B)
  }
  out <- list(statistic = c(`R*` = rstar), parameter = c(n = n),
              p.value = p, method = method, data.name = dname,
              p.asymptotic = exp(-3 * rstar^2))
  structure(out, class = "htest")
}

moore_monte_carlo <- function(rstar, wt, B) {
  n <- length(wt)
  per <- max(1L, min(B, as.integer(2^22 %/% n)))
  count <- 0
  done <- 0L
  while (done < B) {
    m <- min(per, B - done)
    th <- matrix(stats::runif(n * m, 0, 2 * pi), n)
    rb <- sqrt(colSums(wt * cos(th))^2 + colSums(wt * sin(th))^2)
    count <- count + sum(rb >= rstar * (1 - 1e-12))
    done <- done + m
  }
  (1 + count) / (B + 1)
}
