# The resultant kernel: compensated, reproducible sums of w cos y and
# w sin y, per group, with NA dropped and weights checked in the one pass.

resultant <- function(...) vanomir:::vm_resultant(...)

# Each term as the kernel forms it: a one-angle call's sum is that term
# alone, exactly (the same vector routine gives the same bits in every lane).
kernel_terms <- function(a) {
  t(vapply(a, function(x) {
    r <- resultant(x)
    c(r$C, r$S)
  }, numeric(2)))
}

# The exact sum of the kernel's terms for angles a[j] taken m[j] times, and
# the sum of their magnitudes, from Rmpfr at 256 bits.
exact_sums <- function(a, m) {
  tm <- kernel_terms(a)
  mm <- Rmpfr::mpfr(m, 256)
  list(C = as.numeric(sum(mm * Rmpfr::mpfr(tm[, 1], 256))),
       S = as.numeric(sum(mm * Rmpfr::mpfr(tm[, 2], 256))),
       absC = sum(m * abs(tm[, 1])), absS = sum(m * abs(tm[, 2])))
}

test_that("sums are within the compensated-summation bound on adversarial data", {
  skip_if_not_installed("Rmpfr")
  eps <- .Machine$double.eps
  # Each case: a few distinct angles repeated many times, shuffled. The sum
  # of a plain accumulator errs by up to (chain length) * eps * sum|x|; the
  # kernel's chains are blocks of n / 256 angles at this size, as at 2e8,
  # so 2e6 angles show the fault of a plain sum (errors ~1e-13 relative)
  # as 2e8 would, while the compensated bound stays at 2 eps |sum|.
  cases <- list(
    # 2e6 tied angles.
    ties = list(a = 1, m = 2e6),
    # Alternating signs: a and a + pi, whose terms cancel up to their
    # rounding, and a few terms of very different sizes.
    alternating = list(a = c(0.7, 0.7 + pi, 1e-9, pi / 2 + 1e-12),
                       m = c(1e6, 1e6, 3, 5)),
    # Large terms that cancel to near 0 around a small remainder.
    cancelling = list(a = c(0, pi, pi / 2, -pi / 2, 1.5707963),
                      m = c(7e5, 7e5, 3e5, 3e5, 1))
  )
  set.seed(11)
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    y <- sample(rep(cs$a, cs$m))
    ref <- exact_sums(cs$a, cs$m)
    r1 <- resultant(y, threads = 1L)
    r2 <- resultant(y, threads = 2L)
    expect_identical(r2, r1)
    expect_identical(r1$n, length(y) + 0)
    n <- length(y)
    bound_c <- 2 * eps * abs(ref$C) + n * eps^2 * ref$absC
    bound_s <- 2 * eps * abs(ref$S) + n * eps^2 * ref$absS
    expect_lte(abs(r1$C - ref$C), bound_c, label = paste(nm, "C error"))
    expect_lte(abs(r1$S - ref$S), bound_s, label = paste(nm, "S error"))
    # The same with unit weights: the weight sum is compensated too.
    rw <- resultant(y, weights = rep(1, n))
    expect_identical(rw$n, n + 0)
    expect_lte(abs(rw$C - ref$C), bound_c)
  }
})

# glibc documents its vector routines to 4 ulp; this machine's AVX2 ones
# measured 2.9 at most on 20,000 angles.
test_that("the vector cos and sin terms are within 4 ulp of the exact values", {
  skip_if_not_installed("Rmpfr")
  set.seed(5)
  a <- c(runif(300, -pi, pi), runif(100, -40, 40), rnorm(100, 0, 1e-4))
  tm <- kernel_terms(a)
  am <- Rmpfr::mpfr(a, 256)
  ulp <- function(x) 2^(floor(log2(abs(x))) - 52)
  ec <- abs(as.numeric(Rmpfr::mpfr(tm[, 1], 256) - cos(am))) / ulp(cos(a))
  es <- abs(as.numeric(Rmpfr::mpfr(tm[, 2], 256) - sin(am))) / ulp(sin(a))
  expect_lt(max(ec), 4)
  expect_lt(max(es), 4)
})

test_that("NA and NaN are dropped and counted; weights are frequency weights", {
  set.seed(2)
  y <- runif(5e4, -pi, pi)
  ymiss <- y
  ymiss[c(1, 77, 4e4, 5e4)] <- c(NA, NaN, NA, NA)
  r <- resultant(ymiss)
  keep <- resultant(y[!is.na(ymiss)])
  expect_identical(r$n_missing, 4)
  expect_identical(r$n, keep$n)
  # Both sums are compensated: they agree to a few eps of sum |cos y|.
  expect_lt(abs(r$C - keep$C), 8 * .Machine$double.eps * 5e4)
  expect_lt(abs(r$S - keep$S), 8 * .Machine$double.eps * 5e4)

  w <- sample(0:3, length(y), TRUE)
  rw <- resultant(y, weights = as.double(w))
  re <- resultant(rep(y, w))
  expect_identical(rw$n, sum(w) + 0)
  expect_lt(abs(rw$C - re$C), 8 * .Machine$double.eps * sum(w))
  expect_lt(abs(rw$S - re$S), 8 * .Machine$double.eps * sum(w))
  # Non-integer weights: the weighted sums of base R, to rounding.
  u <- runif(length(y))
  ru <- resultant(y, weights = u)
  expect_equal(c(ru$n, ru$C, ru$S), c(sum(u), sum(u * cos(y)), sum(u * sin(y))),
               tolerance = 1e-13)

  expect_snapshot(error = TRUE, {
    resultant(c(1, 2), weights = c(1, -1))
    resultant(c(1, 2), weights = c(1, NA))
    resultant(c(1, 2), weights = c(1, Inf))
    resultant(c(1, 2), weights = 1)
    resultant(c(1, 2), group = c(1L, 3L), ngroups = 2L)
    resultant(c(1, 2), group = c(1L, NA), ngroups = 2L)
  })
})

test_that("distinct angles are told apart exactly, zero weights left out", {
  cases <- list(
    list(y = c(1, 1, 1), w = NULL, distinct = FALSE),
    list(y = c(0, 1e-300), w = NULL, distinct = TRUE),
    list(y = c(2, NA, 2), w = NULL, distinct = FALSE),
    list(y = c(2, 3, 2), w = c(1, 0, 4), distinct = FALSE),
    list(y = c(2, 3, 2), w = c(1, 0.5, 4), distinct = TRUE),
    list(y = c(rep(0.5, 1e5), 0.5 + 1e-15), w = NULL, distinct = TRUE),
    list(y = c(3, rep(0.5, 1e5)), w = c(0, rep(1, 1e5)), distinct = FALSE)
  )
  for (cs in cases) {
    for (th in 1:2) {
      expect_identical(resultant(cs$y, cs$w, threads = th)$distinct, cs$distinct)
    }
  }
})

test_that("grouped sums equal the sums of each group alone, in one pass", {
  set.seed(3)
  n <- 2e5
  # 10,000 groups: their slots share a fixed budget of blocks.
  for (G in c(3L, 10000L)) {
    g <- sample.int(G, n, TRUE)
    y <- runif(n, -pi, pi)
    y[sample.int(n, 20)] <- NA
    w <- runif(n)
    r1 <- resultant(y, w, group = g, ngroups = G, threads = 1L)
    r2 <- resultant(y, w, group = g, ngroups = G, threads = 2L)
    expect_identical(r2, r1)
    expect_length(r1$C, G)
    ok <- !is.na(y)
    expect_identical(r1$n_missing, as.double(tabulate(g[!ok], G)))
    expect_identical(r1$n_kept, as.double(tabulate(g[ok], G)))
    expect_equal(r1$n, as.vector(tapply(w[ok], factor(g[ok], 1:G), sum)),
                 tolerance = 1e-14)
    for (j in c(1L, 2L, G)) {
      alone <- resultant(y[g == j], w[g == j])
      expect_lt(abs(r1$C[j] - alone$C), 8 * .Machine$double.eps * alone$n)
      expect_lt(abs(r1$S[j] - alone$S), 8 * .Machine$double.eps * alone$n)
    }
  }
  # An empty group: zero sums, not distinct.
  r <- resultant(c(1, 2), group = c(1L, 1L), ngroups = 2L)
  expect_identical(c(r$n[2], r$C[2], r$S[2]), c(0, 0, 0))
  expect_identical(r$distinct, c(TRUE, FALSE))
})

test_that("the dispersion sum is accurate where 1 - cos cancels", {
  skip_if_not_installed("Rmpfr")
  set.seed(4)
  y <- 0.3 + rnorm(1e4, 0, 1e-7)
  y[5] <- NA
  d <- vanomir:::vm_dispersion(y, 0.3)
  ym <- Rmpfr::mpfr(y[!is.na(y)], 256)
  ref <- as.numeric(sum(2 * sin((ym - Rmpfr::mpfr(0.3, 256)) / 2)^2))
  # Every term's relative error is a few ulp (the subtraction y - ref is
  # exact here): the sum of positive terms keeps that.
  expect_lt(abs(d - ref) / ref, 1e-14)
  expect_identical(vanomir:::vm_dispersion(y, 0.3, threads = 2L), d)
  # Grouped, with weights: the base R sum (accurate here, as the terms are
  # formed without cancellation).
  g <- rep(1:2, length.out = length(y))
  w <- runif(length(y))
  dg <- vanomir:::vm_dispersion(y, c(0.3, 0.2), w, group = g, ngroups = 2L)
  ok <- !is.na(y)
  ref_g <- tapply((w * 2 * sin((y - c(0.3, 0.2)[g]) / 2)^2)[ok], g[ok], sum)
  expect_equal(dg, as.vector(ref_g), tolerance = 1e-13)
})

test_that("the summed log-likelihood and score have the same bits for any thread count", {
  set.seed(8)
  # Many blocks, and a size that is no multiple of the block or the vector.
  y <- runif(3e5 + 13, -pi, pi)
  theta <- c(0.2, 0.4)
  ll <- vapply(1:3, function(th) vm_loglik(theta, y, threads = th), 1)
  sc <- vapply(1:3, function(th) vm_score(theta, y, threads = th), numeric(2))
  expect_identical(ll[2:3], ll[c(1, 1)])
  expect_identical(sc[, 2:3], sc[, c(1, 1)])
  r <- lapply(1:3, function(th) vanomir:::vm_resultant(y, threads = th))
  expect_identical(r[[2]], r[[1]])
  expect_identical(r[[3]], r[[1]])
})
