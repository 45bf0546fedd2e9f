# Developer entry points. `make check` is what CI runs.
R       ?= R
RSCRIPT ?= Rscript
PKG     := vanomir
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
LIB     := $(CURDIR)/lib
# Parallel compile and test jobs: the processors this process may run on.
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all install setup demo check check-r check-native check-memory document clean site

all: install

# Install into a library inside the checkout; nothing outside it is touched.
# MAKEFLAGS is set here: R CMD INSTALL's make cannot join this make's jobs.
install:
	mkdir -p $(LIB)
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --no-multiarch --library=$(LIB) .

# Each of the two commands first installs what the machine lacks (see
# tools/setup.sh: apt as root, else CRAN for R packages; it only looks when
# everything is there).
SETUP := bash tools/setup.sh

demo:
	$(SETUP) demo
	$(MAKE) install
	mkdir -p demo-output
	R_LIBS="$(LIB)$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) inst/scripts/demo.R \
	  demo-output/wind-fit.png

# The layering of src/, the native tests of the scalar numerics, and the R
# package check. The native tests build and run beside the R check, whose
# long serial stretches leave processors idle; their log is shown after it.
NATIVE_LOG = $(NATIVE_BUILD)/check-native
check:
	$(SETUP) check
	@mkdir -p $(NATIVE_BUILD) && rm -f $(NATIVE_LOG).log $(NATIVE_LOG).status
	@{ $(MAKE) --no-print-directory check-native >$(NATIVE_LOG).log 2>&1; \
	   echo $$? >$(NATIVE_LOG).status; } & \
	status=0; $(MAKE) --no-print-directory check-r || status=$$?; wait; \
	cat $(NATIVE_LOG).log; native=$$(cat $(NATIVE_LOG).status); \
	[ "$$native" = 0 ] || { echo "native tests failed"; exit 1; }; exit $$status

# GoogleTest suite of the scalar routines, built with CMake outside R. Each
# test has 60 s: a fault that makes a loop run for ever fails in that time.
NATIVE_BUILD := tests/native/build
check-native:
	bash tools/check-layers.sh
	cmake -S tests/native -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(NATIVE_BUILD) -j $(JOBS)
	cd $(NATIVE_BUILD) && ctest --output-on-failure --timeout 60 -j $(JOBS)

# Build the source tarball and check it; fails on any ERROR, WARNING or NOTE.
# The package is compiled once, in parallel: R CMD check's install takes the
# objects of R CMD build's from tools/object-cache.sh. The vignettes are
# knitted once, by R CMD build (R CMD check still runs their code); the
# test files run several at once (tests/testthat/timed-files.R).
# The database tests get a throwaway PostgreSQL server on a local socket
# (tools/pg-test-server.sh); where none can be started they skip and say why.
# Every suggested package must be installed for the check. duckdb, which
# the set-up installs only when asked (VANOMIR_ENGINES=duckdb; it takes tens
# of minutes to build), is under Enhances: without it its tests skip, and
# R CMD check is told not to note its absence.
CHECK_ENV := R_MAKEVARS_USER=$(CURDIR)/tools/check.Makevars \
  VANOMIR_OBJECT_CACHE=$(CURDIR)/check/object-cache MAKEFLAGS=-j$(JOBS)
check-r:
	rm -rf check && mkdir -p check
	cd check && $(CHECK_ENV) $(R) CMD build --no-manual ..
	cd check && $(CHECK_ENV) \
	  _R_CHECK_FORCE_SUGGESTS_=true NOT_CRAN=true \
	  _R_CHECK_PACKAGE_DEPENDS_IGNORE_MISSING_ENHANCES_=true \
	  bash $(CURDIR)/tools/pg-test-server.sh run \
	  $(R) CMD check --no-manual --no-build-vignettes $(TARBALL)
	@if grep -E '^Status: .*(ERROR|WARNING|NOTE)' check/$(PKG).Rcheck/00check.log; then \
	  echo "R CMD check is not clean"; exit 1; fi
	@grep -q '^Status: OK' check/$(PKG).Rcheck/00check.log

# Memory checks: the test suite under valgrind and with the package built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the .Call routines
# under gctorture. Fails on any report; see tools/check-memory.sh.
check-memory:
	$(SETUP) ci
	$(MAKE) install
	R="$(R)" bash tools/check-memory.sh

setup:
	$(SETUP) ci

# The documentation site (_pkgdown.yml) into docs/, from the package as
# installed in lib/; no network is needed. check_pkgdown() first, so a
# reference index that misses a topic fails before anything is built.
site: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/build-site.R

# Regenerate NAMESPACE and man/ from the roxygen comments.
document:
	$(RSCRIPT) -e 'roxygen2::roxygenise()'

clean:
	rm -rf check check-memory lib src/*.o src/*.so $(NATIVE_BUILD)

# Benchmark suite (not run by check or CI): the kernels against base R and
# circular through .Call, the native inner loops against a copy loop, and
# vm_fit and the resultant kernel (bench/fit.R). Writes bench/RESULTS.md.
.PHONY: bench
bench: install
	$(MAKE) -C bench/native
	bench/native/bench_kernels --benchmark_repetitions=5 \
	  --benchmark_enable_random_interleaving=true \
	  --benchmark_out=bench/native.csv --benchmark_out_format=csv
	bench/native/bench_bessel_lanes 15 >bench/bessel-lanes.txt
	R_LIBS="$(LIB)$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) bench/run.R bench/native.csv \
	  bench/RESULTS.md "$$(bench/native/bench_kernels --vecmath)" bench/bessel-lanes.txt
	R_LIBS="$(LIB)$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) bench/fit.R bench/RESULTS.md
	R_LIBS="$(LIB)$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) bench/pvm.R bench/RESULTS.md
	# bench/run.R writes the file anew; each script below puts back its own
	# section.
	for b in rvm gof coverage; do \
	  R_LIBS="$(LIB)$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) bench/$$b.R || exit 1; \
	done
	for b in grouped db mix dvm; do \
	  R_LIBS="$(LIB)$${R_LIBS:+:$$R_LIBS}" $(RSCRIPT) bench/$$b.R bench/RESULTS.md || exit 1; \
	done

# Bounded fuzz run of the scalar numerics and the .Call routines' argument
# handling (also part of check-memory); FUZZ_SECONDS sets the native budget.
.PHONY: fuzz
fuzz: install
	R="$(R)" bash tools/fuzz.sh
