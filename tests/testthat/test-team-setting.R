# What each routine leaves as the calling thread's OpenMP setting: the two
# routines of the first release with a parallel region leave 1 (their callers
# rely on it), every routine added since puts back the caller's own setting;
# both on the one-thread path (small input) and through a team.

thread_setting <- function(set = NULL) {
  .Call("omp_thread_setting", set, PACKAGE = "vanomir")
}

# The arguments of call_routines (helper-routines.R) with the per-observation
# ones recycled to n (gof_edf: n angles in columns of 2, so n / 2 columns).
grown_args <- function(name, n) {
  per_obs <- list(
    circ_density = "y", circ_score = "y", circ_density_recycled = "x",
    circ_pvm = c("q", "kappa"), circ_qvm = c("p", "kappa"),
    circ_resultant = c("y", "w", "group"),
    circ_dispersion = c("y", "w", "group"),
    gof_edf = "y", vm_mix_estep = c("cy", "sy", "w"))
  a <- call_routines[[name]]$args
  for (v in per_obs[[name]]) a[[v]] <- rep_len(a[[v]], n)
  if (name == "circ_draw") a$n <- n
  if (name == "gof_edf") {
    a$mu <- rep_len(a$mu, n / 2)
    a$kappa <- rep_len(a$kappa, n / 2)
  }
  a
}

test_that("the first release's routines leave 1, later ones the caller's setting", {
  skip_if(is.na(thread_setting()), "built without OpenMP")
  old <- thread_setting()
  on.exit(thread_setting(old), add = TRUE)
  leaves_one <- c("circ_density", "circ_score")
  later <- c("circ_draw", "circ_density_recycled", "circ_pvm", "circ_qvm",
             "circ_resultant", "circ_dispersion", "gof_edf", "vm_mix_estep")
  for (name in c(leaves_one, later)) {
    # 4 angles run on the calling thread; 6000 through a team of 2.
    for (n in c(4, 6000)) {
      args <- grown_args(name, n)
      thread_setting(3L)
      one <- call_routine(name, replace(args, "n_threads", list(1L)))
      thread_setting(3L)
      two <- call_routine(name, args)
      expect_identical(thread_setting(), if (name %in% leaves_one) 1L else 3L,
                       label = paste(name, n))
      # The team's size changes nothing in the result.
      expect_identical(two, one, label = paste(name, n))
    }
  }
})

test_that("the routines that take mu and kappa as they are keep the setting", {
  skip_if(is.na(thread_setting()), "built without OpenMP")
  old <- thread_setting()
  on.exit(thread_setting(old), add = TRUE)
  for (n in c(4, 6000)) {
    y <- rep_len(c(-1, 0.5, 2), n)
    calls <- list(
      circ_density_mu_kappa = list(y, 0.3, 2, TRUE, FALSE, 2L),
      circ_density_mu_kappa = list(y, 0.3, 2, TRUE, TRUE, 2L),
      circ_score_mu_kappa = list(y, 0.3, 2, FALSE, 2L),
      circ_score_mu_kappa = list(y, 0.3, 2, TRUE, 2L))
    for (i in seq_along(calls)) {
      thread_setting(3L)
      do.call(.Call, c(names(calls)[i], calls[[i]], PACKAGE = "vanomir"))
      expect_identical(thread_setting(), 3L,
                       label = paste(names(calls)[i], n, i))
    }
  }
})

test_that("the package's R functions leave the OpenMP setting as they found it", {
  skip_if(is.na(thread_setting()), "built without OpenMP")
  old <- thread_setting()
  on.exit(thread_setting(old), add = TRUE)
  # Enough angles for a team of two in every kernel.
  set.seed(3)
  y <- rvm(6000, 0.4, 3)
  theta <- c(tan(0.2), log(3))
  two <- c(y[1:3000], y[3001:6000] + 2.5) %% (2 * pi)
  calls <- list(
    dvm = function() dvm(y, 0.4, 3, threads = 2),
    dvm_log = function() dvm(y, 0.4, 3, log = TRUE, threads = 2),
    dvm_recycled = function() dvm(y, c(0.4, 1), 3, threads = 2),
    pvm = function() pvm(y, 0.4, 3, threads = 2),
    qvm = function() qvm(seq(0.001, 0.999, length.out = 6000), 0.4, 3,
                         threads = 2),
    rvm = function() rvm(6000, 0.4, 3, threads = 2),
    vm_loglik = function() vm_loglik(theta, y, threads = 2),
    vm_score = function() vm_score(theta, y, threads = 2),
    vm_score_each = function() vm_score(theta, y, sum = FALSE, threads = 2),
    vm_fit = function() vm_fit(y, threads = 2),
    dvm_mix = function() dvm_mix(y, c(0.5, 0.5), c(0, 2), c(3, 1),
                                 threads = 2),
    pvm_mix = function() pvm_mix(y, c(0.5, 0.5), c(0, 2), c(3, 1),
                                 threads = 2),
    rvm_mix = function() rvm_mix(6000, c(0.5, 0.5), c(0, 2), c(3, 1),
                                 threads = 2),
    vm_mix = function() vm_mix(two, 2, starts = 2, threads = 2),
    vm_gof = function() vm_gof(y, B = 19, threads = 2),
    vm_stats = function() vm_stats(y, threads = 2))
  for (name in names(calls)) {
    thread_setting(3L)
    calls[[name]]()
    expect_identical(thread_setting(), 3L, label = name)
  }
})
