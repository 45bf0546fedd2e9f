# vm_resultant() and vm_dispersion() grouped by the values of a plain double
# vector `group` rather than by codes: `keys` are its distinct values from
# native_group_keys(), group g being keys[g]. No vector of codes as long as
# the data is made.
vm_resultant_keyed <- function(y, weights, group, keys, threads, call) {
  if (!is.double(y) || !is.null(attributes(y))) y <- as.double(y)
  weights <- check_weights(weights, length(y), values = FALSE, call = call)
  if (!is.null(weights) &&
      (!is.double(weights) || !is.null(attributes(weights)))) {
    weights <- as.double(weights)
  }
  if (length(group) != length(y)) {
    arg_error(sprintf("'group' must have the length of 'y' (%.0f), not %.0f",
                      length(y), length(group)), call)
  }
  st <- native_resultant_keyed(y, weights, group, keys, as.integer(threads))
  if (st$bad_weights > 0) weights_error(call)
  st[c("n", "C", "S", "n_missing", "distinct", "n_kept")]
}

vm_dispersion_keyed <- function(y, ref, weights, group, keys, threads) {
  if (!is.double(y) || !is.null(attributes(y))) y <- as.double(y)
  if (!is.null(weights) &&
      (!is.double(weights) || !is.null(attributes(weights)))) {
    weights <- as.double(weights)
  }
  native_dispersion_keyed(y, as.double(ref), weights, group, keys,
                          as.integer(threads))
}
