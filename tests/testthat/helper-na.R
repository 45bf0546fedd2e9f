# expect_identical() passes NaN for NA and NA for NaN (waldo compares the two
# as equal); identical() tells them apart. For results whose NA against NaN
# is part of what they promise.
expect_identical_na <- function(object, expected) {
  lab <- paste(deparse(substitute(object)), collapse = " ")
  show <- function(x) paste(format(x), collapse = ", ")
  expect(identical(object, expected),
         sprintf("%s is %s, not %s (NA and NaN told apart).", lab,
                 show(object), show(expected)))
  invisible(object)
}
