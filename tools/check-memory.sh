#!/usr/bin/env bash
# The memory checks behind `make check-memory`:
#   valgrind    the testthat suite under valgrind's memcheck;
#   sanitizers  the suite with the package built with ASan and UBSan;
#   gctorture   the .Call routines under gctorture(TRUE).
# With no argument all three run. Each prints its running time; any report
# fails the run. Everything is written under check-memory/ in the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

R=${R:-R}
OUT=$PWD/check-memory
mkdir -p "$OUT"
export NOT_CRAN=true

# Test files left out under valgrind, and why: the sweep's work happens in
# child R processes that valgrind does not follow, and the fork-under-load
# test repeats kernels that the kernel test files already run under valgrind
# (its cost under valgrind is minutes; the sanitizer run covers it).
VALGRIND_EXCLUDE='^(sweep|threads-load|gctorture)$'

elapsed() { echo "check-memory: $1 took $(( $(date +%s) - $2 )) s"; }

run_valgrind() {
  local t0 log=$OUT/valgrind.log
  t0=$(date +%s)
  command -v valgrind >/dev/null || { echo "valgrind is not installed"; return 1; }
  # The package as `make install` built it, into lib/.
  local vg="valgrind --error-exitcode=42 --leak-check=full"
  vg+=" --errors-for-leak-kinds=definite,indirect,possible"
  vg+=" --show-leak-kinds=definite,indirect,possible"
  vg+=" --suppressions=$PWD/tools/valgrind.supp --num-callers=30"
  local rc=0
  R_LIBS="$PWD/lib" "$R" -d "$vg" --vanilla --no-echo \
    -e 'source("tools/run-tests.R")' --args except "$VALGRIND_EXCLUDE" >"$log" 2>&1 || rc=$?
  grep -v '^==[0-9]*==' "$log" | tail -n 3
  # Forked children report on their own and do not set the parent's status.
  local bad
  bad=$(grep -E 'ERROR SUMMARY: [1-9]' "$log" || true)
  if [ "$rc" -ne 0 ] || [ -n "$bad" ]; then
    grep -E '^==[0-9]+== ' "$log" | grep -vE 'HEAP SUMMARY|in use at exit|total heap usage|^==[0-9]+== $' | head -n 200
    echo "valgrind: FAILED (exit $rc; see $log)"
    return 1
  fi
  echo "valgrind: clean ($(grep -c 'ERROR SUMMARY: 0 errors' "$log") processes, 0 errors)"
  elapsed valgrind "$t0"
}

run_sanitizers() {
  local t0 log=$OUT/sanitizers.log src=$OUT/src-asan lib=$OUT/lib-asan
  t0=$(date +%s)
  # Build from a copy, so that no instrumented object file is left in src/.
  rm -rf "$src" "$lib"
  mkdir -p "$src" "$lib"
  cp -r DESCRIPTION NAMESPACE R src data inst man "$src"/
  rm -f "$src"/src/*.o "$src"/src/*.so
  R_MAKEVARS_USER=$PWD/tools/sanitize.Makevars \
    "$R" CMD INSTALL --no-multiarch --no-test-load --library="$lib" "$src" \
    >"$OUT/sanitizers-install.log" 2>&1 || {
      tail -n 30 "$OUT/sanitizers-install.log"; echo "sanitizers: build failed"; return 1; }
  grep -q -- '-fsanitize=address,undefined' "$OUT/sanitizers-install.log" || {
    echo "sanitizers: the package was not compiled with the sanitizer flags"; return 1; }
  local preload
  preload="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
  local rc=0
  # R is not instrumented and frees little at exit, so leak detection is off;
  # valgrind's leak check covers the package.
  LD_PRELOAD="$preload" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  R_LIBS="$lib" "$R" --vanilla --no-echo -e 'source("tools/run-tests.R")' \
    >"$log" 2>&1 || rc=$?
  tail -n 3 "$log"
  if [ "$rc" -ne 0 ] || grep -qE 'AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:' "$log"; then
    grep -E -A 30 'AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:' "$log" | head -n 200
    echo "sanitizers: FAILED (exit $rc; see $log)"
    return 1
  fi
  echo "sanitizers: clean"
  elapsed sanitizers "$t0"
}

run_gctorture() {
  local t0 log=$OUT/gctorture.log
  t0=$(date +%s)
  local rc=0
  VANOMIR_GCTORTURE=true R_LIBS="$PWD/lib" "$R" --vanilla --no-echo \
    -e 'source("tools/run-tests.R")' --args only '^gctorture$' >"$log" 2>&1 || rc=$?
  tail -n 3 "$log"
  if [ "$rc" -ne 0 ] || ! grep -qE '^1 test files, [1-9][0-9]* expectations, 0 failed, 0 skipped' "$log"; then
    echo "gctorture: FAILED (exit $rc; see $log)"
    return 1
  fi
  echo "gctorture: clean"
  elapsed gctorture "$t0"
}

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(gctorture sanitizers valgrind)
for p in "${parts[@]}"; do
  case "$p" in
    valgrind) run_valgrind ;;
    sanitizers) run_sanitizers ;;
    gctorture) run_gctorture ;;
    *) echo "unknown part: $p"; exit 2 ;;
  esac
done
