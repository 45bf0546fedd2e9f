# Roots of I1(k) / I0(k) = rho, for the double rho that R computes from the
# expression, found once with mpmath (50 digits, findroot on
# 1 - besseli(1, k) / besseli(0, k) - (1 - rho)) and rounded to 22 digits.
kappa_table <- matrix(c(
  "1e-300", "2.000000000000000050118e-300",
  "1e-12", "1.999999999999999959773e-12",
  "1e-6", "0.000002000000000000999909496",
  "1e-4", "0.0002000000010000000179177",
  "0.001", "0.002000001000000833375758",
  "0.01", "0.02000100008334125121092",
  "0.1", "0.2010084133027207818314",
  "0.3", "0.6292153761056903006482",
  "0.5", "1.159319920750138362005",
  "0.65572", "1.767838663587424825546",
  "0.7", "2.013627806888538951796",
  "0.8", "2.871286707186601697563",
  "0.9", "5.304689062957718605752",
  "0.95", "10.27168880220837940128",
  "0.99", "50.2538474010996868021",
  "0.995", "100.2518988821254093475",
  "0.999", "500.2503759409855204106",
  "1 - 1e-4", "5000.250037509929141078",
  "1 - 1e-5", "50000.25000397764506458",
  "1 - 1e-6", "500000.2499859971686798",
  "1 - 1e-7", "5000000.252631816740376",
  "1 - 1e-8", "49999999.99876204124594",
  "1 - 1e-9", "500000014.3909661320215",
  "1 - 1e-10", "4999999586.548179234428",
  "1 - 1e-11", "49999995863.23179234391",
  "1 - 1e-12", "500011061105.0014155657"
), ncol = 2, byrow = TRUE)

test_that("solve_kappa matches 50-digit roots over [0, 1 - 1e-12]", {
  rho <- vapply(kappa_table[, 1], function(e) eval(str2lang(e)), 0)
  ref <- as.numeric(kappa_table[, 2])
  got <- expect_silent(solve_kappa(rho))
  err <- abs(got - ref) / ref
  expect_lt(max(err), 1e-9)
  # One at a time gives the same as vectorised.
  expect_identical(vapply(rho, solve_kappa, 0), got)
})

test_that("solve_kappa agrees with uniroot on R's Bessel ratio", {
  rho <- c(seq(0.0005, 0.9995, length.out = 57), 0.2722, 0.99937)
  root <- vapply(rho, function(r) {
    uniroot(function(k) besselI(k, 1, TRUE) / besselI(k, 0, TRUE) - r,
            c(0, 2000), tol = 1e-15)$root
  }, 0)
  expect_lt(max(abs(solve_kappa(rho) - root) / root), 1e-9)
})

test_that("solve_kappa: ends of the range, NA, attributes, no console output", {
  expect_identical_na(solve_kappa(c(0, 1, NA)), c(0, Inf, NA))
  expect_identical_na(solve_kappa(c(NaN, 0.5, NA))[-2], c(NaN, NA))
  expect_identical(solve_kappa(numeric(0)), numeric(0))
  expect_identical(solve_kappa(0L), 0)
  m <- matrix(c(0.1, 0.5, 0.9, 0.99), 2, dimnames = list(c("a", "b"), NULL))
  expect_identical(dim(solve_kappa(m)), c(2L, 2L))
  expect_identical(rownames(solve_kappa(m)), c("a", "b"))
  # The native starting solver reports crossed brackets at scattered values
  # of rho; solve_kappa handles those itself and prints nothing.
  expect_silent(solve_kappa(seq(1e-4, 0.99, length.out = 5000)))
  # Close to 1 (where a tolerance-bound solver cannot close its bracket).
  rho <- 1 - 10^-(3:15)
  expect_silent(k <- solve_kappa(rho))
  expect_output(solve_kappa(rho), NA)
  expect_true(all(is.finite(k)) && all(diff(k) > 0))
  # 1 - A(k) ~ 1 / (2k) for large k.
  expect_equal(k[13], 1 / (2 * (1 - rho[13])), tolerance = 1e-3)
})

test_that("solve_kappa warns when maxit is too small to converge", {
  expect_warning(solve_kappa(0.999, maxit = 1), "did not converge")
  expect_silent(solve_kappa(0.999, maxit = 100))
})

test_that("solve_kappa argument errors", {
  expect_snapshot(error = TRUE, {
    solve_kappa("a")
    solve_kappa(-0.1)
    solve_kappa(1.5)
    solve_kappa(0.5, maxit = 0)
    solve_kappa(0.5, maxit = 2.5)
    solve_kappa(0.5, maxit = NA)
  })
})
