library(testthat)
library(vanomir)

test_check("vanomir")
