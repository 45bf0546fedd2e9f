# Numerics of the von Mises-Fisher distribution shared by its density, fit
# and mixtures.

# log C_d(kappa) = (d/2 - 1) log kappa - (d/2) log(2 pi) - log I_{d/2-1}(kappa),
# the log of the density's constant on the sphere S^(d-1), accurate to about
# 1e-13 relative (absolute where it is near 0) for every d >= 2 and kappa in
# [0, Inf]: kappa = 0 gives minus the log of the sphere's area, Inf gives
# -Inf. kappa and d are recycled; NA in, NA out.
vmf_log_norm <- function(kappa, d) {
  args <- recycle_args(list(kappa, d))
  out <- native_vmf_log_norm(args[[1]], args[[2]])
  restore_na(restore_na(out, args[[2]]), args[[1]])
}
