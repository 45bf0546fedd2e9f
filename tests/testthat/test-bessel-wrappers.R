ratio_ref <- function(k, d) besselI(k, d / 2, TRUE) / besselI(k, d / 2 - 1, TRUE)

test_that("bessel_ratio is within the continued fraction's tolerance", {
  k <- c(1e-9, 1e-6, 2e-6, 1e-3, 0.1, 0.5, 1, 3, 10, 42, 100, 1000, 5e4)
  for (d in c(1.5, 2, 3, 5, 10)) {
    expect_lt(max(abs(bessel_ratio(k, d) / ratio_ref(k, d) - 1)), 1.5e-6)
  }
  # Closed forms in odd dimensions.
  k <- c(0.01, 0.7, 4, 30)
  expect_equal(bessel_ratio(k, 1), tanh(k), tolerance = 1.5e-6)
  expect_equal(bessel_ratio(k, 3), 1 / tanh(k) - 1 / k, tolerance = 1.5e-6)
  expect_identical(bessel_ratio(c(0, Inf)), c(0, 1))
})

test_that("bessel_ratio_deriv matches 1 - A^2 - (d - 1) A / kappa", {
  k <- c(0.01, 0.5, 1, 3, 10)
  for (d in c(2, 3, 6)) {
    a <- ratio_ref(k, d)
    ref <- 1 - a^2 - (d - 1) * a / k
    expect_lt(max(abs(bessel_ratio_deriv(k, d) - ref) / ref), 2e-5)
    # A supplied is used as given.
    expect_equal(bessel_ratio_deriv(k, d, A = a), ref, tolerance = 1e-12)
  }
  expect_identical(bessel_ratio_deriv(1, 2, A = 0.5), 0.25)
  expect_equal(bessel_ratio_deriv(0, c(2, 3)), c(1 / 2, 1 / 3), tolerance = 1e-15)
  expect_identical(bessel_ratio_deriv(Inf), 0)
  # NA in A asks for the ratio element by element.
  expect_equal(bessel_ratio_deriv(c(1, 1), 2, A = c(0.5, NA)),
               c(0.25, bessel_ratio_deriv(1)), tolerance = 1e-15)
})

test_that("ginv inverts G and kappa_bounds bracket the root", {
  rho <- c(0, 0.1, 0.5, 0.9, 0.99)
  for (ab in list(c(0, 2), c(0.5, 1.5), c(3, 0.2))) {
    t <- ginv(rho, ab[1], ab[2])
    expect_equal(t / (ab[1] + sqrt(t^2 + ab[2]^2)), rho, tolerance = 1e-13)
    expect_equal(t, rho * (ab[1] + sqrt(rho^2 * ab[1]^2 + (1 - rho^2) * ab[2]^2)) /
                   (1 - rho^2), tolerance = 1e-14)
  }
  expect_identical(ginv(1, 0.5, 1.5), Inf)
  rho <- c(0.001, 0.2, 0.5, 0.8, 0.9, 0.99, 0.999)
  for (nu in c(0, 0.5, 3)) {
    root <- vapply(rho, function(r) {
      uniroot(function(k) besselI(k, nu + 1, TRUE) / besselI(k, nu, TRUE) - r,
              c(1e-6, 5000), tol = 1e-13)$root
    }, 0)
    b <- kappa_bounds(rho, nu)
    expect_identical(colnames(b), c("lower", "upper"))
    expect_true(all(b[, "lower"] <= root * (1 + 1e-12)))
    expect_true(all(b[, "upper"] >= root * (1 - 1e-12)))
  }
  # nu = 0, rho = 1/2: the lower bound is 2 rho / sqrt(1 - rho^2).
  expect_equal(kappa_bounds(0.5)[, "lower"], 2 * 0.5 / sqrt(0.75),
               ignore_attr = TRUE, tolerance = 1e-14)
  expect_identical(unname(kappa_bounds(c(0, 1))), cbind(c(0, Inf), c(0, Inf)))
})

test_that("the wrappers recycle like arithmetic and keep NA", {
  k <- c(0.5, 1, 2, 4)
  expect_identical(bessel_ratio(k, c(2, 3)),
                   c(bessel_ratio(0.5, 2), bessel_ratio(1, 3),
                     bessel_ratio(2, 2), bessel_ratio(4, 3)))
  expect_identical(bessel_ratio(1, c(2, 3)), c(bessel_ratio(1), bessel_ratio(1, 3)))
  expect_warning(bessel_ratio(1:3, c(2, 3)), "multiple")
  expect_identical(bessel_ratio(numeric(0), 2), numeric(0))
  expect_identical(bessel_ratio(1, numeric(0)), numeric(0))
  expect_identical(bessel_ratio_deriv(c(1, 2), c(2, 3), 0.5),
                   c(bessel_ratio_deriv(1, 2, 0.5), bessel_ratio_deriv(2, 3, 0.5)))
  expect_identical(ginv(c(0.2, 0.4), 1, c(1, 2)),
                   c(ginv(0.2, 1, 1), ginv(0.4, 1, 2)))
  expect_identical(dim(kappa_bounds(0.5, c(0, 1, 2))), c(3L, 2L))
  expect_identical(kappa_bounds(0.5, c(0, 1))[2, ], kappa_bounds(0.5, 1)[1, ])
  expect_identical_na(bessel_ratio(c(1, NA, NaN)), c(bessel_ratio(1), NA, NaN))
  expect_identical_na(bessel_ratio(1, NA), NA_real_)
  expect_identical_na(bessel_ratio_deriv(NA), NA_real_)
  expect_identical_na(bessel_ratio_deriv(c(1, NA, NaN), 2, c(0.4, 0.4, 0.4))[2:3],
                      c(NA, NaN))
  expect_identical_na(ginv(NA, 1, 1), NA_real_)
  expect_identical_na(ginv(c(NaN, 0.5), c(1, NA), 1), c(NaN, NA))
  expect_identical_na(unname(kappa_bounds(NA)), matrix(NA_real_, 1, 2))
  expect_identical_na(unname(kappa_bounds(c(NA, NaN))),
                      matrix(c(NA, NaN), 2, 2))
  expect_identical(bessel_ratio(TRUE, 2L), bessel_ratio(1, 2))
})

test_that("Bessel wrapper argument errors", {
  expect_snapshot(error = TRUE, {
    bessel_ratio("1")
    bessel_ratio(-1)
    bessel_ratio(1, d = 0)
    bessel_ratio(1, d = -2)
    bessel_ratio_deriv(-1)
    bessel_ratio_deriv(1, d = 0)
    bessel_ratio_deriv(1, A = 1.5)
    bessel_ratio_deriv(1, A = "a")
    ginv(-0.1, 1, 1)
    ginv(0.5, -1, 1)
    ginv(0.5, 1, "b")
    kappa_bounds(1.1)
    kappa_bounds(0.5, nu = -1)
    kappa_bounds(list(0.5))
  })
})

test_that("the Bessel parts of a vectorised fit match each function alone, on both sides of every switch", {
  k <- c(exp(seq(log(1e-8), log(1e9), length.out = 400)), 100, 100 * (1 + 1e-15),
         1e5, 1e5 * (1 + 1e-15))
  k <- sample(k)
  bp <- vanomir:::bessel_a1_parts(k)
  expect_identical(bp$a1, vanomir:::bessel_a1(k))
  expect_identical(bp$one_minus_a1, vanomir:::bessel_one_minus_a1(k))
  expect_identical(bp$log_i0e, vanomir:::log_bessel_i0e(k))
  # And against R's Bessel functions directly, where they are defined.
  s <- k[k <= 100]
  expect_equal(vanomir:::bessel_a1_parts(s)$a1,
               besselI(s, 1, TRUE) / besselI(s, 0, TRUE), tolerance = 1e-15)
})
