# Builds data/wind.rda from data-raw/wind.csv (a copy of the project's shared
# wind data). Run from the package root: Rscript data-raw/wind.R
wind <- utils::read.csv("data-raw/wind.csv")$direction
stopifnot(is.numeric(wind), length(wind) == 310L, !anyNA(wind))
save(wind, file = "data/wind.rda", compress = "xz", version = 2)
