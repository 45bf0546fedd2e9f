# Starting values of the EM iteration.

# Starting values: centres, then the nearest-centre groups of a sample of the
# angles.
mix_start <- function(data, k, type, ctrl) {
  n <- length(data$y)
  m <- min(n, 10000L)
  idx <- if (m == n) seq_len(n) else sample.int(n, m, prob = data$w)
  # `one`: the weight of one angle (a drawn angle counts for one).
  if (m == n && !is.null(data$w)) {
    cy <- cos(data$y)
    sy <- sin(data$y)
    wt <- data$w
    one <- data$unit
  } else {
    cy <- cos(data$y[idx])
    sy <- sin(data$y[idx])
    wt <- rep(1, m)
    one <- 1
  }
  # Distinct candidate centres only, so that no two start equal. A sample
  # with fewer than k distinct angles is completed with the data's distinct
  # angles (there are at least k).
  cand <- which(!duplicated(complex(real = cy, imaginary = sy)))
  if (length(cand) < k) {
    u <- unique(canonical_mu(data$y))
    cy <- c(cy, cos(u))
    sy <- c(sy, sin(u))
    wt <- c(wt, rep(one, length(u)))
    cand <- which(!duplicated(complex(real = cy, imaginary = sy)))
  }
  centres <- integer(k)
  if (type == "kmeans++") {
    centres[1L] <- cand[sample.int(length(cand), 1L, prob = wt[cand])]
    near <- 1 - (cy * cy[centres[1L]] + sy * sy[centres[1L]])
    for (j in seq_len(k)[-1L]) {
      p <- pmax(near[cand], 0) * wt[cand]
      if (!any(p > 0)) p <- wt[cand] * !(cand %in% centres)
      centres[j] <- cand[sample.int(length(cand), 1L, prob = p)]
      near <- pmin(near, 1 - (cy * cy[centres[j]] + sy * sy[centres[j]]))
    }
  } else {
    centres <- cand[sample.int(length(cand), k, prob = wt[cand])]
  }
  sim <- outer(cy, cy[centres]) + outer(sy, sy[centres])
  group <- max.col(sim, ties.method = "first")
  nj <- as.vector(tapply(wt, factor(group, levels = seq_len(k)), sum))
  nj[is.na(nj)] <- 0
  sc <- as.vector(tapply(wt * cy, factor(group, levels = seq_len(k)), sum))
  ss <- as.vector(tapply(wt * sy, factor(group, levels = seq_len(k)), sum))
  sc[is.na(sc)] <- 0
  ss[is.na(ss)] <- 0
  mu <- atan2(sy[centres], cy[centres])
  has <- nj > 0
  mu[has] <- atan2(ss[has], sc[has])
  # A group's mean resultant length shrunk towards 0 by one angle, so
  # that a group of equal angles starts at a finite concentration.
  rbar <- ifelse(has, sqrt(sc^2 + ss^2) / (nj + one), 0.5)
  kappa <- pmax(mix_kappa(pmin(rbar, 0.99), ctrl$kappa_max), 0.01)
  prop <- (nj + one) / sum(nj + one)
  list(prop = prop, mu = mu, kappa = kappa)
}
