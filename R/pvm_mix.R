# TODO: the mixture's distribution function is the weighted sum of the
# components' pvm(), which is not in the package yet.
pvm_mix <- function(q, prop, mu = NULL, kappa = NULL) {
  stop("pvm_mix() needs pvm(), which is not available yet", call. = FALSE)
}
