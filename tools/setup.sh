#!/usr/bin/env bash
# Installs what this checkout's commands need and the machine lacks, so that
# `make demo`, `make check` and .ci/run are the whole set-up. Called by all
# three; when everything is there it only looks and exits.
#
#   tools/setup.sh [demo|check|ci] [--dry-run] [--pretend-fresh]
#
#   demo   a compiler toolchain for R packages and the R packages the package
#          needs at run time (DESCRIPTION's Depends, Imports, LinkingTo);
#   check  also CMake and GoogleTest (native tests), pandoc (vignettes) and
#          every package DESCRIPTION suggests, and pkgdown for the site
#          (Config/Needs/website; the default);
#   ci     also valgrind, for make check-memory.
#
# VANOMIR_ENGINES=duckdb adds the duckdb package (under Enhances), which is
# otherwise left out (it is large to build; its tests skip without it), and
# a dbplyr recent enough for its backend (from CRAN, with what it needs,
# where Debian's is older).
#
# R packages come from Debian (r-cran-<name>, through apt, when run as root
# and apt has it in a recent enough version), else from CRAN through
# install.packages() (into R_LIBS_USER when the site library is not
# writable). System packages need root: without it the script says what is
# missing and goes on, and the command that needs it fails with its own
# message. --dry-run says what would be installed and installs nothing;
# --pretend-fresh treats everything as missing, to show the whole plan.
set -euo pipefail
cd "$(dirname "$0")/.."

level=check
dry=false
fresh=false
for arg in "$@"; do
  case $arg in
    demo|check|ci) level=$arg ;;
    --dry-run|-n) dry=true ;;
    --pretend-fresh) fresh=true ;;
    *) echo "setup: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done
RSCRIPT=${RSCRIPT:-Rscript}

say() { echo "setup: $*"; }

is_root() { [ "$(id -u)" -eq 0 ]; }
have_apt() { command -v apt-get >/dev/null 2>&1; }

apt_updated=false
apt_install() {
  if ! is_root || ! have_apt; then
    say "not root (or no apt): cannot apt-get install $*"
    return 1
  fi
  if $dry; then say "would apt-get install: $*"; return 0; fi
  if ! $apt_updated; then
    apt-get update -qq
    apt_updated=true
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# System packages, each with the check that tells whether it is there.
need=()
want() { # want APT_PACKAGE TEST...
  local pkg=$1
  shift
  if $fresh || ! "$@" >/dev/null 2>&1; then need+=("$pkg"); fi
}
want r-base-dev command -v R
want make command -v make
want g++ command -v g++
if [ "$level" != demo ]; then
  want cmake command -v cmake
  want libgtest-dev test -f /usr/include/gtest/gtest.h
  want pandoc command -v pandoc
  # The database tests: a PostgreSQL server to start a throwaway cluster
  # with, and libpq to build RPostgres against.
  want postgresql sh -c 'ls /usr/lib/postgresql/*/bin/initdb'
  want libpq-dev command -v pg_config
fi
if [ "$level" = ci ]; then
  want valgrind command -v valgrind
  # The fuzz run of check-memory: clang's libFuzzer (tools/fuzz.sh falls
  # back to a seeded driver without it).
  want clang command -v clang++
  want libclang-rt-dev sh -c "echo 'extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' | clang++ -x c++ -fsanitize=fuzzer - -o /dev/null"
fi
if [ ${#need[@]} -gt 0 ]; then
  mapfile -t need < <(printf '%s\n' "${need[@]}" | sort -u)
  apt_install "${need[@]}" || say "going on without them; install them by hand"
fi

if ! command -v "$RSCRIPT" >/dev/null 2>&1; then
  if $dry; then
    say "R is not installed yet, so the R packages cannot be listed"
    exit 0
  fi
  say "R is not installed: nothing more can be done"
  exit 1
fi

# The R packages DESCRIPTION names, with their version requirements, and
# which of them are missing or too old.
fields=Depends,Imports,LinkingTo
[ "$level" != demo ] && fields=$fields,Suggests,Enhances,Config/Needs/website
missing=$(VANOMIR_FIELDS=$fields VANOMIR_FRESH=$fresh "$RSCRIPT" --vanilla -e '
  d <- read.dcf("DESCRIPTION")
  fields <- intersect(strsplit(Sys.getenv("VANOMIR_FIELDS"), ",")[[1]],
                      colnames(d))
  deps <- trimws(unlist(strsplit(d[1L, fields], ",")))
  deps <- deps[nzchar(deps)]
  name <- trimws(sub("\\(.*", "", deps))
  ver <- ifelse(grepl("\\(", deps),
                trimws(sub(".*\\(\\s*>=?\\s*([^)]*)\\).*", "\\1", deps)), "")
  base <- rownames(installed.packages(priority = "base"))
  # duckdb takes a quarter of an hour or more to build from source: only
  # when asked (VANOMIR_ENGINES=duckdb); its tests skip without it.
  asked <- strsplit(Sys.getenv("VANOMIR_ENGINES"), "[ ,]+")[[1]]
  optional <- setdiff("duckdb", asked)
  keep <- !name %in% c("R", base, optional)
  # The dbplyr backend of duckdb needs a newer dbplyr than Debian has.
  if ("duckdb" %in% asked) ver[name == "dbplyr"] <- "2.6.0"
  name <- name[keep]
  ver <- ver[keep]
  ok <- vapply(seq_along(name), function(i) {
    if (Sys.getenv("VANOMIR_FRESH") == "true") return(FALSE)
    if (!nzchar(system.file(package = name[i]))) return(FALSE)
    !nzchar(ver[i]) ||
      utils::packageVersion(name[i]) >= package_version(ver[i])
  }, TRUE)
  if (any(!ok)) cat(paste0(name[!ok], "=", ver[!ok]), sep = "\n")
')

if [ -z "$missing" ]; then
  say "everything for '$level' is installed"
  exit 0
fi

# Debian first: one apt-get for every r-cran-* package that apt has in a
# recent enough version.
cran=()
debian=()
while IFS== read -r pkg ver; do
  [ -z "$pkg" ] && continue
  deb="r-cran-$(tr '[:upper:]' '[:lower:]' <<<"$pkg")"
  cand=""
  if have_apt; then
    if is_root && ! $apt_updated && ! $dry; then
      apt-get update -qq
      apt_updated=true
    fi
    cand=$(apt-cache policy "$deb" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  fi
  if [ -n "$cand" ] && [ "$cand" != "(none)" ] &&
     { [ -z "$ver" ] || dpkg --compare-versions "${cand#*:}" ge "$ver"; }; then
    debian+=("$deb")
  else
    cran+=("$pkg")
  fi
done <<<"$missing"

if [ ${#debian[@]} -gt 0 ]; then
  if ! apt_install "${debian[@]}"; then
    # Without root, or when apt fails, the same packages come from CRAN.
    for deb in "${debian[@]}"; do
      while IFS== read -r pkg ver; do
        [ "r-cran-$(tr '[:upper:]' '[:lower:]' <<<"$pkg")" = "$deb" ] && cran+=("$pkg")
      done <<<"$missing"
    done
  fi
fi

# What CRAN builds, it builds against today's CRAN, whose newest versions may
# want a newer R than this one (MixtureFitting pulls in quantreg and sn, whose
# CRAN dependencies need a newer Matrix than R's own). Their dependencies come
# from Debian first, built for this R, so that CRAN has only the rest to do.
cran_repos='
    repos <- getOption("repos")
    if (is.null(repos) || is.na(repos["CRAN"]) ||
        identical(unname(repos["CRAN"]), "@CRAN@")) {
      m <- utils::getCRANmirrors(local.only = TRUE)
      options(repos = c(CRAN = m$URL[1L]))
    }'
if [ ${#cran[@]} -gt 0 ] && is_root && have_apt && ! $dry; then
  deps=$(VANOMIR_PKGS="${cran[*]}" "$RSCRIPT" --no-init-file -e "$cran_repos"'
    pkgs <- strsplit(Sys.getenv("VANOMIR_PKGS"), " ")[[1]]
    db <- utils::available.packages()
    d <- unique(unlist(tools::package_dependencies(pkgs, db = db,
      which = c("Depends", "Imports", "LinkingTo"), recursive = TRUE)))
    d <- setdiff(d, c(pkgs, rownames(utils::installed.packages())))
    cat(d, sep = "\n")
  ' 2>/dev/null || true)
  debdeps=()
  for pkg in $deps; do
    deb="r-cran-$(tr '[:upper:]' '[:lower:]' <<<"$pkg")"
    cand=$(apt-cache policy "$deb" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
    [ -n "$cand" ] && [ "$cand" != "(none)" ] && debdeps+=("$deb")
  done
  if [ ${#debdeps[@]} -gt 0 ]; then
    say "dependencies of the CRAN packages from Debian: ${debdeps[*]}"
    apt_install "${debdeps[@]}" || say "going on; CRAN will try them"
  fi
fi

if [ ${#cran[@]} -gt 0 ]; then
  if $dry; then
    say "would install from CRAN: ${cran[*]}"
    exit 0
  fi
  say "installing from CRAN: ${cran[*]}"
  # Not --vanilla: the site profile may set the CRAN mirror; if it does not,
  # the first of R's own list of mirrors.
  VANOMIR_PKGS="${cran[*]}" "$RSCRIPT" --no-init-file -e "$cran_repos"'
    pkgs <- strsplit(Sys.getenv("VANOMIR_PKGS"), " ")[[1]]
    lib <- .libPaths()[1L]
    if (file.access(lib, 2L) != 0L) {
      lib <- Sys.getenv("R_LIBS_USER")
      dir.create(lib, recursive = TRUE, showWarnings = FALSE)
    }
    utils::install.packages(pkgs, lib = lib, quiet = TRUE)
    gone <- pkgs[!nzchar(vapply(pkgs, function(p)
      system.file(package = p, lib.loc = c(lib, .libPaths())), ""))]
    if (length(gone)) stop("could not install: ", paste(gone, collapse = ", "))
  '
fi
$dry || say "done"
