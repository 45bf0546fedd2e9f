# Builds the pkgdown site offline: no CRAN or Bioconductor lookups (an empty
# repository list), the package as installed, articles knitted once.
options(repos = character(), pkgdown.internet = FALSE)
pkgdown::check_pkgdown()
pkgdown::build_site(install = FALSE, new_process = FALSE, preview = FALSE,
                    devel = FALSE)
