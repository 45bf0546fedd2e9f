# One rule, one message: each family of argument rule is a table of bad
# calls across the functions that share the rule. The messages are pinned by
# snapshots; beyond them, every call's error must carry the same wording as
# the others of its family and name the function the user called.

# The condition of a call that must fail.
error_of <- function(cl, env = parent.frame()) {
  e <- tryCatch({
    eval(cl, env)
    NULL
  }, error = identity)
  if (is.null(e)) stop("no error from ", deparse(cl))
  e
}

# Every call's error is raised in the function the user called (for a
# generic, the method it dispatched to) and has the message that `pattern` (with the call's
# index) gives; returns the messages.
expect_rule <- function(calls, pattern, env = parent.frame()) {
  msgs <- character(length(calls))
  for (i in seq_along(calls)) {
    e <- error_of(calls[[i]], env)
    msgs[i] <- conditionMessage(e)
    raised_in <- deparse(conditionCall(e)[[1L]])
    called <- deparse(calls[[i]][[1L]])
    expect_true(raised_in == called || startsWith(raised_in, paste0(called, ".")),
                label = sprintf("the error of %s raised in %s",
                                deparse(calls[[i]]), raised_in))
    expect_match(msgs[i], pattern(i), fixed = TRUE,
                 label = deparse(calls[[i]]))
  }
  invisible(msgs)
}

y50 <- wind[1:50]

test_that("weights: one length rule and one value rule wherever weights are taken", {
  too_short <- alist(
    vm_fit(y50, weights = 1:3),
    vm_mix(y50, weights = 1:3),
    vm_stats(y50, weights = 1:3),
    vm_fit(data.frame(d = y50), col = "d", weights = 1:3),
    vm_stats(data.frame(d = y50), col = "d", weights = 1:3),
    vm_stats_chunks(list(y50), weights = 1:3),
    vm_fit(y50, weights = 1:3, group = rep(1:2, 25)))
  msgs <- expect_rule(too_short, function(i) {
    "'weights' must have one value per angle (50), not 3"
  })
  expect_length(unique(msgs), 1L)
  bad_values <- alist(
    vm_fit(y50, weights = c(-1, rep(1, 49))),
    vm_mix(y50, weights = c(-1, rep(1, 49))),
    vm_stats(y50, weights = c(NA, rep(1, 49))),
    vm_stats_chunks(list(y50), weights = c(Inf, rep(1, 49))),
    vm_mix(y50, weights = c(NaN, rep(1, 49))),
    vm_fit(y50, weights = c(rep(1, 49), NA)))
  msgs <- expect_rule(bad_values, function(i) {
    "'weights' must be finite and >= 0, with no NA"
  })
  expect_length(unique(msgs), 1L)
  expect_snapshot(error = TRUE, {
    vm_fit(y50, weights = 1:3)
    vm_mix(y50, weights = 1:3)
    vm_stats(y50, weights = 1:3)
    vm_mix(y50, weights = c(-1, rep(1, 49)))
    vm_stats(y50, weights = c(NA, rep(1, 49)))
    vm_mix(y50, weights = letters[1:50])
    vm_stats(y50, weights = letters[1:50])
  })
})

test_that("choices: one message, partial matching kept, for every choice argument", {
  fit <- vm_fit(wind)
  set.seed(1)
  mix <- vm_mix(wind, k = 2, starts = 1)
  bad <- list(
    list(quote(vm_gof(wind, statistic = "cramer")), "statistic",
         c("watson", "kuiper", "anderson-darling"), "cramer"),
    list(quote(vm_gof(wind, null = "flat")), "null",
         c("vonmises", "uniform"), "flat"),
    list(quote(confint(fit, method = "exact")), "method",
         c("profile", "wald", "bootstrap"), "exact"),
    list(quote(plot(fit, type = "rose")), "type",
         c("circular", "linear"), "rose"),
    list(quote(plot(fit, template = "clock12")), "template",
         c("none", "geographics"), "clock12"),
    list(quote(plot(fit, rotation = "left")), "rotation",
         c("counter", "clock"), "left"),
    list(quote(plot(mix, type = "rose")), "type",
         c("circular", "linear"), "rose"),
    list(quote(predict(mix, type = "probs")), "type",
         c("posterior", "class"), "probs"),
    list(quote(dvm(0, units = "grads")), "units",
         c("radians", "degrees", "hours"), "grads"),
    list(quote(vm_mix(wind, units = "grads")), "units",
         c("radians", "degrees", "hours"), "grads"),
    list(quote(predict(mix, type = 1)), "type",
         c("posterior", "class"), NA))
  expect_rule(lapply(bad, `[[`, 1L), function(i) {
    b <- bad[[i]]
    paste0("'", b[[2L]], "' must be one of ",
           paste0("\"", b[[3L]], "\"", collapse = ", "),
           if (!is.na(b[[4L]])) paste0(", not \"", b[[4L]], "\""))
  })
  # Abbreviations still choose, as match.arg() let them.
  expect_identical(predict(mix, c(-2, 1), type = "cl"),
                   predict(mix, c(-2, 1), type = "class"))
  expect_type(predict(mix, c(-2, 1), type = "cl"), "integer")
  expect_identical(dvm(90, units = "deg"), dvm(90, units = "degrees"))
  expect_snapshot(error = TRUE, {
    plot(mix, type = "rose")
    predict(mix, type = "probs")
    dvm(0, units = NA)
  })
})

test_that("TRUE or FALSE: one message for every flag", {
  fit <- vm_fit(wind)
  flags <- list(
    list(quote(dvm(0, log = NA)), "log"),
    list(quote(dvm_mix(0, 1, 0, 1, log = "yes")), "log"),
    list(quote(pvm(0, lower.tail = NA)), "lower.tail"),
    list(quote(pvm_mix(0, 1, 0, 1, log.p = c(TRUE, FALSE))), "log.p"),
    list(quote(vm_score(c(0, 0), wind, sum = 1)), "sum"),
    list(quote(vm_fit(wind, bias = NA)), "bias"),
    list(quote(vm_stats_chunks(list(wind), future = "no")), "future"),
    list(quote(vm_mix(wind, control = list(posterior = NA))),
         "control$posterior"),
    list(quote(generics::tidy(fit, conf.int = NA)), "conf.int"))
  calls <- lapply(flags, `[[`, 1L)
  # tidy() is called through its generic, named with the namespace.
  calls[[9L]] <- quote(tidy(fit, conf.int = NA))
  tidy <- generics::tidy
  expect_rule(calls, function(i) {
    sprintf("'%s' must be TRUE or FALSE", flags[[i]][[2L]])
  })
})

test_that("na.action: one rule in the fits", {
  calls <- alist(vm_fit(wind, na.action = 1), vm_mix(wind, na.action = 1))
  msgs <- expect_rule(calls, function(i) {
    "'na.action' must be a function or the name of one"
  })
  # A name is looked up as a function from the caller's frame.
  my_omit <- function(object, ...) stats::na.omit(object)
  expect_identical(coef(vm_fit(c(NA, wind), na.action = "my_omit")),
                   coef(vm_fit(wind)))
  expect_identical(nobs(vm_mix(c(NA, wind), k = 1, na.action = "my_omit")),
                   310L)
})
