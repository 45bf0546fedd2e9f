# A mixture fit in the units and conventions of its data: the fit runs in
# radians, and its results go back out in the data's units.

# A fit computed in radians, expressed in the conventions of the data: the
# directions, their standard errors and covariances, and the log-likelihoods
# of the per-unit density. The fit keeps its radian coefficients in `par`
# for the methods, and its angles `y` in radians.
mix_in_units <- function(fit, conv) {
  fit$par <- fit$coefficients
  fit$conventions <- conv
  s <- unit_scale(conv)
  cf <- fit$coefficients
  cf[, "mu"] <- direction_out(cf[, "mu"], conv)
  fit$coefficients <- cf
  if (s != 1) {
    fit$se[, "mu"] <- fit$se[, "mu"] / s
    mus <- grep("^mu", rownames(fit$vcov))
    fit$vcov[mus, ] <- fit$vcov[mus, ] / s
    fit$vcov[, mus] <- fit$vcov[, mus] / s
    shift <- fit$nobs * log(s)
    fit$loglik <- fit$loglik + shift
    fit$starts$logLik <- fit$starts$logLik + shift
    if (!is.null(fit$selection)) {
      sel <- fit$selection
      sel$logLik <- sel$logLik + shift
      sel$AIC <- aic(sel$logLik, sel$df)
      sel$BIC <- bic(sel$logLik, sel$df, fit$nobs)
      fit$selection <- sel
    }
  }
  fit
}

# The radian coefficients of a fit (fits without conventions are in radians).
mix_par <- function(fit) if (is.null(fit$par)) fit$coefficients else fit$par
