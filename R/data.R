#' Wind directions at Col de la Roa
#'
#' 310 wind directions recorded by the data logger of a meteorological station
#' at Col de la Roa in the Italian Alps: five readings a day, every 15 minutes
#' from 3:00 to 4:00 in the morning, from 29 January to 31 March 2001.
#'
#' @format A numeric vector of 310 angles in radians, measured clockwise from
#'   north, in \eqn{[0, 2\pi)}{[0, 2 pi)}, rounded to 7 decimals. Its mean
#'   direction is 0.29217 and its mean resultant length 0.65572.
#' @source C. Agostinelli (2007). Robust estimation for circular data.
#'   \emph{Computational Statistics and Data Analysis} \bold{51}(12),
#'   5867--5875. \doi{10.1016/j.csda.2006.11.002}. Distributed in the R
#'   ecosystem under the GPL.
#' @examples
#' atan2(sum(sin(wind)), sum(cos(wind)))   # mean direction
#' hist(wind, breaks = 24, main = "Wind at Col de la Roa", xlab = "radians")
"wind"
