# Tests comparing k samples of angles: equal mean directions, equal
# concentrations, equal distributions. One way in for every test
# (k_samples()): angles with a grouping vector, a formula with data, or a
# list of samples.

#' Tests comparing samples of angles
#'
#' Tests of k samples of angles, each returning an `htest`:
#' \describe{
#'   \item{`watson_williams_test()`}{equal mean directions of von Mises
#'     samples with a common concentration;}
#'   \item{`kappa_test()`}{equal concentrations;}
#'   \item{`watson_two_test()`}{equal distributions of two samples, by
#'     Watson's \eqn{U^2}{U2};}
#'   \item{`uniform_scores_test()`}{equal distributions of k samples, by the
#'     uniform-scores test of Mardia, Watson and Wheeler.}
#' }
#'
#' @section Input:
#' The samples are given as angles `x` with a grouping vector `group` of the
#' same length, as a formula `angle ~ group` with a data frame `data`, or as
#' a list of samples (`group` then unused; the list's names, if any, name
#' the groups). Missing angles are dropped; so are angles whose group is
#' `NA`, whose count is kept in the result as `n.na.group`. Groups without
#' angles (unused factor levels) are dropped. All samples must be in the
#' same units: `circular` objects are read in their own conventions (see
#' [vanomir-units]).
#'
#' `watson_williams_test()` and `kappa_test()` depend only on each group's
#' count and resultant sums \eqn{n_i, C_i, S_i}{n_i, C_i, S_i}, so they also
#' take grouped statistics from [vm_stats()] (of a vector, a data frame, or
#' a database table in one aggregation query); the groups are its rows.
#'
#' @section Watson-Williams test:
#' With \eqn{R_i}{R_i} the resultant length of group \eqn{i}{i}, \eqn{R}{R}
#' that of the pooled sample of \eqn{N}{N} angles in \eqn{k}{k} groups, and
#' \eqn{\hat\kappa}{kappa} the concentration whose mean resultant length
#' \eqn{A_1(\hat\kappa)}{A1(kappa)} is \eqn{\sum R_i / N}{sum(R_i) / N}
#' (the pooled within-group estimate), the statistic is
#' \deqn{F = \left(1 + \frac{3}{8\hat\kappa}\right) \frac{(N - k)(\sum R_i -
#' R)}{(k - 1)(N - \sum R_i)}}{F = (1 + 3 / (8 kappa)) (N - k) (sum(R_i) - R)
#' / ((k - 1) (N - sum(R_i)))}
#' referred to the F distribution on \eqn{k - 1}{k - 1} and \eqn{N -
#' k}{N - k} degrees of freedom (Mardia and Jupp, 2000, section 7.4). The
#' approximation needs a common, not small concentration: a warning says
#' so when \eqn{\hat\kappa < 1}{kappa < 1} (a pooled mean resultant length
#' below 0.45) or when `kappa_test()` rejects a common concentration at
#' the 5 percent level.
#'
#' @section Test of equal concentrations:
#' `kappa_test()` is the test of Fisher (1993, section 5.4.4), whose form
#' depends on the pooled mean resultant length \eqn{\bar R = \sum R_i /
#' N}{Rbar = sum(R_i) / N}: for \eqn{\bar R < 0.45}{Rbar < 0.45} the
#' weighted spread of \eqn{\arcsin(2\sqrt{3/8}\,\bar R_i)}{asin(2 sqrt(3 /
#' 8) Rbar_i)} with weights \eqn{4(n_i - 4)/3}{4 (n_i - 4) / 3}; for
#' \eqn{0.45 \le \bar R \le 0.7}{0.45 <= Rbar <= 0.7} that of
#' \eqn{\sinh^{-1}((\bar R_i - 1.089)/0.258)}{asinh((Rbar_i - 1.089) /
#' 0.258)} with weights \eqn{(n_i - 3)/0.798}{(n_i - 3) / 0.798}; above 0.7
#' Bartlett's test on \eqn{n_i - R_i}{n_i - R_i}. Each is referred to the
#' chi-squared distribution on \eqn{k - 1}{k - 1} degrees of freedom, and
#' needs more than 4 (first form) or 3 (second form) angles per group.
#' Beside it, the result holds the likelihood-ratio test of a common
#' \eqn{\kappa}{kappa} (each group with its own mean direction) in
#' `lr.statistic` and `lr.p.value` (chi-squared on \eqn{k - 1}{k - 1}),
#' and the groups' maximum-likelihood concentrations in `estimate`.
#'
#' @section Watson's two-sample test:
#' With the pooled sample sorted around the circle and cut into groups of
#' tied angles \eqn{j = 1, \dots, J}{j = 1, ..., J} of sizes \eqn{t_j}{t_j},
#' and \eqn{d_j}{d_j} the difference of the two samples' empirical
#' distribution functions after group \eqn{j}{j},
#' \deqn{U^2 = \frac{n_1 n_2}{N^2}\left[\sum t_j d_j^2 - \frac{(\sum t_j
#' d_j)^2}{N}\right]}{U2 = n1 n2 / N^2 (sum(t d^2) - sum(t d)^2 / N)}
#' (without ties, Watson's statistic; with them, the form of Zar, 2010,
#' which takes a run of tied angles as one step, so that the statistic does
#' not depend on the order of the samples or of the tied angles). The default p-value is that of the
#' large-sample distribution of \eqn{U^2}{U2}, \eqn{P(U^2 > u) =
#' 2\sum_{m \ge 1} (-1)^{m-1} e^{-2m^2\pi^2 u}}{P(U2 > u) = 2 sum_m (-1)^(m
#' - 1) exp(-2 m^2 pi^2 u)}, summed to full double precision (for small
#' \eqn{u}{u} from the equivalent theta-function series, which converges
#' there), not read from a table. With `B` replicates it is the permutation
#' p-value instead, exact in distribution for any sample size and any ties.
#'
#' @section Uniform-scores test:
#' The pooled sample of \eqn{N}{N} angles is ranked around the circle and
#' each angle replaced by its uniform score \eqn{2\pi r/N}{2 pi r / N}.
#' Tied angles share the mean of their ranks (midranks), so they get the
#' same score; with ties the cosines and sines of the scores are centred at
#' their means (without ties those are 0), so that tied angles alone are no
#' evidence of a difference (all angles equal give \eqn{W = 0}{W = 0}).
#' With \eqn{C_i, S_i}{C_i, S_i} the sums of the cosines and
#' sines of the scores of group \eqn{i}{i}, \eqn{W = 2\sum (C_i^2 +
#' S_i^2)/n_i}{W = 2 sum((C_i^2 + S_i^2) / n_i)}, referred to the
#' chi-squared distribution on \eqn{2(k - 1)}{2 (k - 1)} degrees of freedom
#' (Mardia and Jupp, 2000, section 8.3.6). (With angles rounded to 45
#' degrees, 3 groups of 20, it rejected 96 of 2000 null samples at the
#' 5 percent level.)
#' With `B` the permutation
#' p-value (the midrank scores permuted among the groups, so exact with
#' ties) is the `p.value`, the chi-squared one kept in `p.chisq`.
#'
#' @section Permutation p-values:
#' The group labels of the pooled sample are shuffled in native code, `B`
#' times, each replicate from its own random stream seeded from R's
#' generator, so `set.seed()` makes the p-value reproducible, and it is the
#' same for every `threads`. The p-value is \eqn{(1 + \#\{T_b \ge
#' T\})/(B + 1)}{(1 + #(T_b >= T)) / (B + 1)}, replicates within a relative
#' \eqn{10^{-10}}{1e-10} of the observed statistic counting as equal to it
#' (the same value summed in another order). Progress is reported through
#' \pkg{progressr} when that is in use, as in [vm_gof()]; an interrupt
#' stops the work.
#'
#' @param x Angles (a numeric vector or a `circular` object), a formula
#'   `angle ~ group`, a list of samples, or (for `watson_williams_test()`
#'   and `kappa_test()`) grouped statistics from [vm_stats()].
#' @param group The group of each angle: a vector as long as `x`.
#' @param data A data frame for the formula.
#' @param y For `watson_two_test()`: the second sample, or `NULL` when `x`
#'   holds both samples (with `group`, a formula or a list of two).
#' @param B `NULL`, or the number of permutations (1 to 1e7) for a
#'   permutation p-value.
#' @param units Units of the angles, `"radians"` (the default), `"degrees"`
#'   or `"hours"`.
#' @param threads Number of threads for the native passes.
#' @return An object of class `htest` with `statistic`, `parameter`,
#'   `p.value`, `method`, `data.name`, and `sizes` (the angles per group)
#'   and `n.na.group` (angles dropped for an `NA` group).
#' @references N. I. Fisher (1993). \emph{Statistical Analysis of Circular
#'   Data}. Cambridge University Press.
#'
#'   K. V. Mardia and P. E. Jupp (2000). \emph{Directional Statistics}.
#'   Wiley.
#'
#'   G. S. Watson (1962). Goodness-of-fit tests on a circle. II.
#'   \emph{Biometrika} \bold{49}, 57--63.
#'
#'   J. H. Zar (2010). \emph{Biostatistical Analysis}, 5th edition. Prentice
#'   Hall.
#' @examples
#' set.seed(1)
#' a <- rvm(20, 0, 4); b <- rvm(25, 0.6, 4); d <- rvm(15, 0.3, 4)
#' watson_williams_test(list(a = a, b = b, d = d))
#' kappa_test(c(a, b), group = rep(1:2, c(20, 25)))
#' watson_two_test(a, b)
#' watson_two_test(a, b, B = 199, threads = 2)
#' df <- data.frame(dir = c(a, b, d), site = rep(c("a", "b", "d"), c(20, 25, 15)))
#' uniform_scores_test(dir ~ site, data = df)
#' # From grouped statistics, as a database would return them.
#' watson_williams_test(vm_stats(df$dir, group = df$site))
#' @name k_sample_tests
NULL

# Each group's angles in radians (internal frame), the groups' labels, the
# conventions and the NA-group count. `min_n`: the angles each group needs.
k_samples <- function(x, group, data, units, missing_units, call, min_n = 1L,
                      dname = NULL) {
  n_na_group <- 0
  if (inherits(x, "formula")) {
    if (length(x) != 3L) {
      arg_error("'x' must be a formula 'angle ~ group'", call)
    }
    env <- environment(x)
    if (is.null(data)) data <- env
    else if (!is.data.frame(data) && !is.list(data)) {
      arg_error(sprintf("'data' must be a data frame, not %s",
                        describe_type(data)), call)
    }
    y <- eval(x[[2L]], data, env)
    group <- eval(x[[3L]], data, env)
    if (is.null(dname)) dname <- paste(deparse(x), collapse = " ")
    x <- y
  }
  if (is.list(x) && !is.data.frame(x) && !inherits(x, "vm_stats")) {
    if (!is.null(group)) {
      arg_error("'group' must be NULL when 'x' is a list of samples", call)
    }
    if (length(x) < 2L) {
      arg_error(sprintf("'x' must hold at least 2 samples, not %d", length(x)),
                call)
    }
    labels <- names(x)
    if (is.null(labels) || any(!nzchar(labels))) {
      labels <- as.character(seq_along(x))
    }
    conv <- NULL
    ys <- vector("list", length(x))
    for (i in seq_along(x)) {
      nm <- sprintf("x[[%d]]", i)
      a <- angles_in(x[[i]], units, missing_units, warn = TRUE, name = nm,
                     call = call)
      if (!is.null(conv) && (a$conv$units != conv$units ||
                             isTRUE(a$conv$axial) != isTRUE(conv$axial))) {
        arg_error(sprintf("'%s' is not in the units of 'x[[1]]'", nm), call)
      }
      if (is.null(conv)) conv <- a$conv
      v <- a$x
      ys[[i]] <- v[!is.na(v)]
    }
  } else {
    a <- angles_in(x, units, missing_units, warn = TRUE, name = "x",
                   call = call)
    conv <- a$conv
    if (is.null(group)) {
      arg_error("'group' is needed when 'x' holds the angles of all samples",
                call)
    }
    if (!is.atomic(group) || length(group) != length(a$x)) {
      arg_error(sprintf("'group' must be a vector of length %d (that of 'x'), not %d",
                        length(a$x), length(group)), call)
    }
    na_g <- is.na(group)
    keep <- !na_g & !is.na(a$x)
    n_na_group <- sum(na_g & !is.na(a$x))
    g <- if (is.factor(group)) droplevels(group[keep]) else factor(group[keep])
    labels <- levels(g)
    ys <- split(a$x[keep], g)
    names(ys) <- NULL
  }
  sizes <- lengths(ys)
  names(sizes) <- labels
  if (length(ys) < 2L) {
    arg_error(sprintf(
      "'group' must define at least 2 groups with angles, not %d", length(ys)),
      call)
  }
  small <- which(sizes < min_n)
  if (length(small)) {
    arg_error(sprintf(
      "each group must hold at least %d non-missing angle%s; group '%s' holds %d",
      min_n, if (min_n == 1) "" else "s", labels[small[1L]], sizes[small[1L]]),
      call)
  }
  for (v in ys) if (any(is.infinite(v))) infinite_error("x", call)
  list(y = ys, labels = labels, sizes = sizes, conv = conv,
       n_na_group = n_na_group, dname = dname)
}

# Per-group n, C, S (and labels) from samples or from grouped statistics.
k_sums <- function(x, group, data, units, missing_units, call, min_n, dname,
                   threads) {
  if (inherits(x, "vm_stats")) {
    keys <- x$keys
    labels <- if (is.null(keys)) "1"
              else do.call(paste, c(lapply(keys, as.character), sep = ":"))
    if (isTRUE(x$weighted)) {
      arg_error("'x' holds weighted statistics: the tests need counts of angles",
                call)
    }
    # Groups whose key is NA are dropped and their angles counted, as for
    # angles with a grouping vector.
    na_key <- if (is.null(keys)) FALSE
              else Reduce(`|`, lapply(keys, is.na), FALSE)
    ok <- x$n > 0 & !na_key
    out <- list(n = x$n[ok], C = x$C[ok], S = x$S[ok], labels = labels[ok],
                n_na_group = sum(x$n[na_key]), dname = dname)
    if (sum(ok) < 2L) {
      arg_error(sprintf(
        "'x' must hold statistics of at least 2 groups with angles, not %d",
        sum(ok)), call)
    }
    small <- which(out$n < min_n)
    if (length(small)) {
      arg_error(sprintf(
        "each group must hold at least %d angles; group '%s' holds %.0f",
        min_n, out$labels[small[1L]], out$n[small[1L]]), call)
    }
    return(out)
  }
  ks <- k_samples(x, group, data, units, missing_units, call, min_n, dname)
  y <- unlist(ks$y, use.names = FALSE)
  code <- rep.int(seq_along(ks$y), ks$sizes)
  st <- vm_resultant(y, group = code, ngroups = length(ks$y),
                     threads = threads, call = call)
  list(n = st$n, C = st$C, S = st$S, labels = ks$labels,
       n_na_group = ks$n_na_group, dname = ks$dname)
}

# |(C, S)| without overflow or underflow of the squares.
resultant_length <- function(C, S) {
  m <- pmax(abs(C), abs(S))
  ifelse(m > 0, m * sqrt((C / m)^2 + (S / m)^2), 0)
}

# The ML concentration for mean resultant lengths rbar (Inf at 1).
kappa_of_rbar <- function(rbar) {
  solve_kappa(pmin(pmax(rbar, 0), 1))
}

# The data name of a k-sample test: the angles' expression, "by" the
# grouping's when one is given; none for a formula (k_sums() names it).
k_data_name <- function(x, x_expr, group_expr) {
  if (inherits(x, "formula")) return(NULL)
  d <- paste(deparse(x_expr), collapse = " ")
  if (!is.null(group_expr)) {
    d <- paste(d, "by", paste(deparse(group_expr), collapse = " "))
  }
  d
}

# log I0(kappa), without overflow (R's scaled besselI gives 0 above 1e5).
log_i0 <- function(kappa) log_bessel_i0e(kappa) + kappa

#' @rdname k_sample_tests
#' @export
watson_williams_test <- function(x, group = NULL, data = NULL,
                                 units = c("radians", "degrees", "hours"),
                                 threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  dname <- k_data_name(x, substitute(x),
                       if (!missing(group)) substitute(group))
  threads <- check_threads(threads, call)
  s <- k_sums(x, group, data, units, missing(units), call, 2L, dname, threads)
  k <- length(s$n)
  N <- sum(s$n)
  Ri <- resultant_length(s$C, s$S)
  R <- resultant_length(sum(s$C), sum(s$S))
  sRi <- sum(Ri)
  kappa <- kappa_of_rbar(sRi / N)
  correction <- if (is.finite(kappa) && kappa > 0) 1 + 3 / (8 * kappa) else 1
  within <- max(N - sRi, 0)
  between <- max(sRi - R, 0)
  Fstat <- if (within > 0) {
    correction * (N - k) * between / ((k - 1) * within)
  } else if (between > 0) Inf else NaN
  if (is.nan(Fstat)) {
    # Every angle the same: no spread within or between the groups.
    warning(simpleWarning(
      "all angles are equal: the Watson-Williams test is undefined", call = call))
  }
  if (is.finite(kappa) && kappa < 1) {
    warning(simpleWarning(sprintf(paste0(
      "the pooled concentration is small (kappa %.3g < 1, mean resultant ",
      "length %.3g): the F approximation of the Watson-Williams test may be ",
      "poor"), kappa, sRi / N), call = call))
  }
  # Unequal concentrations, as kappa_test() judges them at 5% (where the
  # groups are large enough for it).
  eq <- equal_kappa_stat(s$n, pmin(Ri, s$n))
  if (!is.null(eq) && is.finite(eq$statistic) &&
      stats::pchisq(eq$statistic, k - 1, lower.tail = FALSE) < 0.05) {
    ki <- kappa_of_rbar(Ri / s$n)
    warning(simpleWarning(sprintf(paste0(
      "the groups' concentrations differ (estimates from %.3g to %.3g; ",
      "kappa_test() rejects a common kappa at 5%%): the Watson-Williams test ",
      "assumes one"), min(ki), max(ki)), call = call))
  }
  out <- list(statistic = c(F = Fstat), parameter = c(df1 = k - 1, df2 = N - k),
              p.value = if (is.nan(Fstat)) NA_real_
                        else stats::pf(Fstat, k - 1, N - k, lower.tail = FALSE),
              estimate = c(kappa = kappa),
              method = "Watson-Williams test for equal mean directions",
              data.name = s$dname %||% "x",
              sizes = stats::setNames(s$n, s$labels),
              n.na.group = s$n_na_group)
  structure(out, class = "htest")
}

#' @rdname k_sample_tests
#' @export
kappa_test <- function(x, group = NULL, data = NULL,
                       units = c("radians", "degrees", "hours"),
                       threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  dname <- k_data_name(x, substitute(x),
                       if (!missing(group)) substitute(group))
  threads <- check_threads(threads, call)
  s <- k_sums(x, group, data, units, missing(units), call, 2L, dname, threads)
  k <- length(s$n)
  N <- sum(s$n)
  n <- s$n
  Ri <- pmin(resultant_length(s$C, s$S), n)
  ri <- Ri / n
  rbar <- sum(Ri) / N
  eq <- equal_kappa_stat(n, Ri)
  if (is.null(eq)) {
    need <- equal_kappa_need(rbar)
    small <- which(n < need)
    arg_error(sprintf(paste0(
      "each group must hold at least %d angles for the test at a pooled mean ",
      "resultant length of %.3g; group '%s' holds %.0f"), need, rbar,
      s$labels[small[1L]], n[small[1L]]), call)
  }
  stat <- eq$statistic
  form <- eq$form
  ki <- kappa_of_rbar(ri)
  kp <- kappa_of_rbar(rbar)
  ll <- function(kappa, n, R) ifelse(is.finite(kappa), kappa * R - n * log_i0(kappa), NA)
  lr <- if (all(is.finite(ki))) {
    max(2 * (sum(ll(ki, n, Ri)) - ll(kp, N, sum(Ri))), 0)
  } else Inf
  out <- list(statistic = c(U = stat), parameter = c(df = k - 1),
              p.value = stats::pchisq(stat, k - 1, lower.tail = FALSE),
              estimate = stats::setNames(ki, paste("kappa", s$labels)),
              method = sprintf("Test for equal concentrations (Fisher, %s)", form),
              data.name = s$dname %||% "x",
              lr.statistic = c(LR = lr),
              lr.p.value = stats::pchisq(lr, k - 1, lower.tail = FALSE),
              sizes = stats::setNames(n, s$labels),
              n.na.group = s$n_na_group)
  structure(out, class = "htest")
}

# The angles per group that each form of the test of equal concentrations
# needs (its weights must be positive).
equal_kappa_need <- function(rbar) if (rbar < 0.45) 5 else if (rbar <= 0.7) 4 else 2

# Fisher's statistic of equal concentrations from the groups' counts and
# resultant lengths, and its form; NULL when a group is too small for it.
equal_kappa_stat <- function(n, Ri) {
  k <- length(n)
  N <- sum(n)
  ri <- Ri / n
  rbar <- sum(Ri) / N
  if (any(n < equal_kappa_need(rbar))) return(NULL)
  spread <- function(g, w) sum(w * g^2) - sum(w * g)^2 / sum(w)
  if (rbar < 0.45) {
    list(statistic = spread(asin(2 * sqrt(3 / 8) * ri), 4 * (n - 4) / 3),
         form = "mean resultant length < 0.45")
  } else if (rbar <= 0.7) {
    list(statistic = spread(asinh((ri - 1.089) / 0.258), (n - 3) / 0.798),
         form = "0.45 <= mean resultant length <= 0.7")
  } else {
    v <- n - 1
    vv <- N - k
    d <- (sum(1 / v) - 1 / vv) / (3 * (k - 1))
    list(statistic = (vv * log((N - sum(Ri)) / vv) -
                        sum(v * log((n - Ri) / v))) / (1 + d),
         form = "mean resultant length > 0.7")
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The permutation count: NULL, or a whole number from 1 to 1e7.
check_permutations <- function(B, call) {
  if (is.null(B)) return(NULL)
  given <- B
  B <- check_whole(B, "B", 1L, call)
  if (given > 1e7) {
    arg_error(sprintf("'B' must be at most 10,000,000, not %s", format(given)),
              call)
  }
  B
}

# Replicates of the permutation distribution of statistic `which` (0: U2,
# 1: uniform scores), in chunks for progress: the observed value and the
# permutation p-value.
perm_pvalue <- function(label, sizes, which, tie_size, cs, sn, B, threads) {
  seed <- rng_seed_words()
  N <- length(label)
  # Chunks of about 2^24 positions of work: progress a few times a second,
  # and teams long enough to share the replicates evenly.
  per_chunk <- max(1L, min(B, as.integer(2^24 %/% N)))
  progress <- if (isNamespaceLoaded("progressr")) {
    progressr::progressor(steps = B)
  }
  done <- 0L
  count <- 0
  observed <- NA_real_
  while (done < B) {
    m <- min(per_chunk, B - done)
    t <- native_perm_test(label, as.double(sizes), which, tie_size, cs, sn,
                          as.integer(m), as.double(done), seed,
                          as.integer(threads))
    observed <- t[1L]
    tol <- 1e-10 * abs(observed)
    count <- count + sum(t[-1L] >= observed - tol)
    done <- done + m
    if (!is.null(progress)) progress(amount = m)
  }
  list(observed = observed, p.value = (1 + count) / (B + 1))
}

# P(U2 > u) for Watson's U2 in the large-sample limit: watson_u2_upper()
# (R/vm_gof.R), shared with the test of uniformity.

# Two samples for watson_two_test(): x and y, or the k-sample forms.
two_samples <- function(x, y, group, data, units, missing_units, call, dname) {
  if (!is.null(y)) {
    if (!is.null(group)) {
      arg_error("give either 'y' or 'group', not both", call)
    }
    x <- list(x, y)
  }
  ks <- k_samples(x, group, data, units, missing_units, call, 1L, dname)
  if (length(ks$y) != 2L) {
    arg_error(sprintf("Watson's two-sample test compares 2 groups, not %d",
                      length(ks$y)), call)
  }
  ks
}

# The pooled sample sorted around the circle: each position's group code
# (0-based), and the sizes of the runs of tied angles.
pooled_order <- function(ys) {
  v <- unlist(ys, use.names = FALSE) %% (2 * pi)
  code <- rep.int(seq_along(ys) - 1L, lengths(ys))
  o <- order(v)
  v <- v[o]
  list(v = v, label = code[o], ties = rle(v)$lengths)
}

#' @rdname k_sample_tests
#' @export
watson_two_test <- function(x, y = NULL, group = NULL, data = NULL, B = NULL,
                            units = c("radians", "degrees", "hours"),
                            threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  dname <- if (!inherits(x, "formula")) {
    d <- paste(deparse(substitute(x)), collapse = " ")
    if (!is.null(y)) paste(d, "and", paste(deparse(substitute(y)), collapse = " "))
    else d
  }
  threads <- check_threads(threads, call)
  B <- check_permutations(B, call)
  ks <- two_samples(x, y, group, data, units, missing(units), call, dname)
  po <- pooled_order(ks$y)
  sizes <- ks$sizes
  if (is.null(B)) {
    u2 <- native_perm_test(po$label, as.double(sizes), 0L, po$ties, NULL,
                           NULL, 0L, 0, c(0, 0), 1L)
    p <- watson_u2_upper(u2)
    method <- "Watson's two-sample U2 test (asymptotic p-value)"
    param <- NULL
  } else {
    r <- perm_pvalue(po$label, sizes, 0L, po$ties, NULL, NULL, B, threads)
    u2 <- r$observed
    p <- r$p.value
    method <- sprintf("Watson's two-sample U2 test (permutation p-value, B = %d)", B)
    param <- c(B = B)
  }
  out <- list(statistic = c(U2 = u2), parameter = param, p.value = p,
              method = method, data.name = ks$dname %||% "x",
              p.asymptotic = watson_u2_upper(u2),
              sizes = sizes, n.na.group = ks$n_na_group)
  structure(out[!vapply(out, is.null, logical(1))], class = "htest")
}

#' @rdname k_sample_tests
#' @export
uniform_scores_test <- function(x, group = NULL, data = NULL, B = NULL,
                                units = c("radians", "degrees", "hours"),
                                threads = getOption("vanomir.threads", 1L)) {
  call <- sys.call()
  dname <- k_data_name(x, substitute(x),
                       if (!missing(group)) substitute(group))
  threads <- check_threads(threads, call)
  B <- check_permutations(B, call)
  ks <- k_samples(x, group, data, units, missing(units), call, 1L, dname)
  po <- pooled_order(ks$y)
  N <- length(po$v)
  k <- length(ks$y)
  # Midranks: tied angles share the mean of their ranks.
  ends <- cumsum(po$ties)
  mid <- rep.int(ends - (po$ties - 1) / 2, po$ties)
  score <- 2 * pi * mid / N
  # Centred: without ties the scores' resultant is 0 and this changes
  # nothing; with ties it is not, and uncentred scores would count a sample
  # of tied angles (all equal, say) as evidence of a difference.
  cs <- cos(score)
  sn <- sin(score)
  if (any(po$ties > 1L)) {
    cs <- cs - mean(cs)
    sn <- sn - mean(sn)
  }
  sizes <- ks$sizes
  if (is.null(B)) {
    w <- native_perm_test(po$label, as.double(sizes), 1L, NULL, cs, sn, 0L, 0,
                          c(0, 0), 1L)
  } else {
    r <- perm_pvalue(po$label, sizes, 1L, NULL, cs, sn, B, threads)
    w <- r$observed
  }
  df <- 2 * (k - 1)
  p_chisq <- stats::pchisq(w, df, lower.tail = FALSE)
  out <- list(statistic = c(W = w), parameter = c(df = df),
              p.value = if (is.null(B)) p_chisq else r$p.value,
              method = if (is.null(B)) {
                "Uniform-scores test (Mardia-Watson-Wheeler, chi-squared approximation)"
              } else {
                sprintf("Uniform-scores test (Mardia-Watson-Wheeler, permutation p-value, B = %d)", B)
              },
              data.name = ks$dname %||% "x",
              p.chisq = p_chisq, sizes = sizes, n.na.group = ks$n_na_group)
  if (!is.null(B)) out$parameter <- c(df = df, B = B)
  structure(out, class = "htest")
}
