test_that("the routine table starts with the eight routines, in order", {
  routines <- getDLLRegisteredRoutines("vanomir")$.Call
  expect_identical(
    names(routines)[1:8],
    c("Ginv", "Rinv_lower_Amos_bound", "Rinv_upper_Amos_bound", "A_GCF",
      "Aprime_GCF", "solve_kappa_Newton_Fourier", "circ_density", "circ_score"))
  expect_identical(unname(vapply(routines, function(r) r$numParameters, 1L))[1:8],
                   c(3L, 2L, 2L, 2L, 3L, 2L, 6L, 5L))
  expect_identical(routines$circ_draw$numParameters, 5L)
  expect_identical(routines$circ_density_recycled$numParameters, 5L)
  expect_identical(routines$circ_pvm$numParameters, 7L)
  expect_identical(routines$circ_qvm$numParameters, 8L)
  expect_true(all(c("circ_resultant", "circ_dispersion") %in% names(routines)))
  expect_identical(routines$circ_resultant$numParameters, 5L)
  expect_identical(routines$circ_dispersion$numParameters, 6L)
  expect_identical(routines$gof_edf$numParameters, 6L)
  expect_identical(routines$vm_mix_estep$numParameters, 6L)
})

test_that("an empty first argument gives numeric(0) and reads nothing else", {
  expect_identical(call_A(numeric(0), numeric(0)), numeric(0))
  expect_identical(call_Aprime(numeric(0), numeric(0), numeric(0)), numeric(0))
  expect_identical(call_Ginv(numeric(0), numeric(0), numeric(0)), numeric(0))
  expect_identical(call_lower(numeric(0), numeric(0)), numeric(0))
  expect_identical(call_upper(numeric(0), numeric(0)), numeric(0))
  expect_identical(call_solve(numeric(0), integer(0)), numeric(0))
})

test_that("short arguments are R errors naming the argument", {
  expect_snapshot(error = TRUE, {
    call_A(c(1, 2, 3), c(2, 2))
    call_A(1, numeric(0))
    call_Aprime(c(1, 2, 3), 2, c(0.5, 0.5))
    call_Aprime(c(1, 2, 3), numeric(0), NA_real_)
    call_Ginv(c(0.1, 0.2), 0.5, c(1, 1))
    call_Ginv(c(0.1, 0.2), c(0.5, 0.5), 1)
    call_lower(c(0.1, 0.2), 0)
    call_upper(c(0.1, 0.2), 0)
    call_solve(0.5, integer(0))
  })
})
