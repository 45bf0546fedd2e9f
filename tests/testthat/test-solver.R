# Worked cases of the Newton-Fourier solver. `value` is an independent
# expectation: the root of I1/I0 = rho by uniroot on besselI where the
# iteration closes, else the known figure of the iteration; `tol` is relative.
test_that("worked cases", {
  cases <- list(
    list(rho = 0.5, budget = 100L, value = ref_inverse(0.5), tol = 1e-5),
    list(rho = 0.5, budget = 2L, value = ref_inverse(0.5), tol = 1e-5),
    list(rho = 0.9, budget = 3L, value = ref_inverse(0.9), tol = 1e-5),
    list(rho = 0.9, budget = 1L, value = 5.38, tol = 1e-3),
    list(rho = 0.99, budget = 3L, value = ref_inverse(0.99), tol = 1e-4),
    list(rho = 1e-7, budget = 1L, value = 2e-7, tol = 1e-13),
    list(rho = -0.5, budget = 100L, value = -1.14, tol = 5e-3),
    # The ends cross here; the result is held to the bounds, 3e-3 wide.
    list(rho = 1 - 1e-3, budget = 100L, value = ref_inverse(1 - 1e-3), tol = 3e-3)
  )
  for (cs in cases) {
    expect_equal(solve_quietly(cs$rho, cs$budget), cs$value, tolerance = cs$tol,
                 label = sprintf("rho = %g, budget %d", cs$rho, cs$budget))
  }
})

test_that("above kappa ~ 100 the result stays within the bounds that hold the root", {
  # The ratio's 1e-6 error over a slope near 1 / (2 kappa^2) throws the ends
  # about: at rho = 0.9993629 they once ended at -118 (the root is 785).
  rho <- c(0.99936292819392625, 0.99936121702194924, 0.99938)
  k <- solve_quietly(rho, 100L)
  b <- kappa_bounds(rho)
  expect_true(all(k >= b[, "lower"] & k <= b[, "upper"]))
  expect_lt(max(abs(k / ref_inverse(rho) - 1)), 2e-3)
  ref <- utils::read.csv(test_path("amos-roots-ref.csv"), comment.char = "#")
  ref <- ref[ref$nu == 0 & ref$rho >= 0.99, ]
  k <- solve_quietly(ref$rho, 100L)
  b <- kappa_bounds(ref$rho)
  expect_true(all(k >= b[, "lower"] & k <= b[, "upper"]))
  expect_true(all(abs(k - ref$kappa) <= b[, "upper"] - b[, "lower"]))
})

test_that("a budget of zero or less gives the midpoint of the bounds", {
  rho <- c(0.3, 0.5, 0.9)
  mid <- (call_lower(rho, c(0, 0, 0)) + call_upper(rho, c(0, 0, 0))) / 2
  expect_identical(call_solve(rho, 0L), mid)
  expect_identical(call_solve(rho, -3L), mid)
  expect_equal(call_solve(0.5, 0L), 1.18, tolerance = 0.005)
  expect_identical(call_solve(1, 0L), Inf)
})

test_that("degenerate targets: zero, one, NaN", {
  expect_identical(call_solve(c(0, -0), 5L), c(0, -0))
  expect_identical(1 / call_solve(-0, 5L), -Inf)
  expect_true(is.nan(call_solve(1, 1L)))
  expect_true(is.nan(call_solve(NaN, 3L)))
  expect_true(is.na(call_solve(NA_real_, 3L)))
})

test_that("the message is printed once per element whose ends cross", {
  msg <- "DAMN IT, no convergence!"
  expect_identical(printed_lines(call_solve(1 - 1e-3, 100L)), msg)
  expect_identical(printed_lines(call_solve(-0.5, 100L)), msg)
  expect_identical(printed_lines(call_solve(c(1 - 1e-3, 0.5, -0.5, 0.9), 100L)),
                   c(msg, msg))
  # Never for zero, NaN, one, or a budget that runs out.
  expect_identical(printed_lines(call_solve(c(0, NaN, 1, 0.5), 10L)), character(0))
  expect_identical(printed_lines(call_solve(0.9, 1L)), character(0))
  expect_identical(printed_lines(call_solve(-0.9, 20L)), character(0))
  # The element that crosses still gets a value, within the bounds of its root.
  expect_equal(solve_quietly(c(0.5, 1 - 1e-3), 100L), ref_inverse(c(0.5, 1 - 1e-3)),
               tolerance = 3e-3)
})

test_that("the root is accurate to 1e-5 in A over (0, 0.99]", {
  rho <- c(10^seq(-8, -1, by = 0.5), seq(0.1, 0.99, by = 0.005))
  kappa <- solve_quietly(rho, 100L)
  expect_lt(max(abs(ref_ratio(kappa, 2) - rho)), 1e-5)
})

test_that("very close to 1 the bracket does not close, and the bounds hold the result", {
  rho <- 1 - 1e-4
  k <- c(call_solve(rho, 50L), call_solve(rho, 100L))
  expect_identical(printed_lines(call_solve(rho, 100L)), character(0))
  b <- kappa_bounds(rho)
  expect_true(all(k >= b[, "lower"] & k <= b[, "upper"]))
  # Still within the ratio's own tolerance of the target.
  expect_lt(max(abs(ref_ratio(k, 2) - rho)), 1e-5)
})

test_that("the budget's first element serves every target", {
  rho <- c(0.2, 0.7, 0.95)
  expect_identical(call_solve(rho, c(1L, 100L, 0L)), call_solve(rho, 1L))
  expect_identical(call_solve(rho, TRUE), call_solve(rho, 1L))
})
