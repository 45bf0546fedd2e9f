#!/usr/bin/env bash
# The memory checks behind `make check-memory`:
#   valgrind    the testthat suite under valgrind's memcheck;
#   sanitizers  the suite with the package built with ASan and UBSan;
#   gctorture   the .Call routines under gctorture(TRUE);
#   native      the native GoogleTest suite built with ASan and UBSan, and
#               its threads test under valgrind's helgrind (data races).
# With no argument all four run. Each prints its running time; any report
# fails the run. Everything is written under check-memory/ in the checkout.
set -euo pipefail
cd "$(dirname "$0")/.."

R=${R:-R}
OUT=$PWD/check-memory
mkdir -p "$OUT"
export NOT_CRAN=true

# Test files left out under valgrind (each costs a minute or more there):
# the sweep does its work in child R processes, which valgrind does not
# follow (the sanitizer run, whose runtimes the children inherit, covers
# them); gctorture runs on its own; bounds spends its time computing its
# reference inverse in R, and its routines run under valgrind in the routine
# and solver files too; rvm is R code that reaches no native code of the
# package; threads-load runs its forked workers in a child R process, which
# valgrind does not follow, and its largest thread count is one that the
# density file runs under valgrind too; interrupt runs its long calls in
# child R processes; db spends its time in the database engines' own native
# code (SQLite, libpq), whose statistics reach the package's kernels the way
# vm-stats's do under valgrind; chunks runs its future workers in child R
# processes.
# Files named test-calib-*.R hold the simulation-heavy calibration checks
# (rejection rates under the null, coverage): R code over many draws, whose
# native calls the other files make under valgrind too.
VALGRIND_EXCLUDE='^(sweep|gctorture|bounds|rvm|threads-load|interrupt|db|chunks|calib-.*)$'
# Jobs at once: one per processor, as many as the available memory holds at
# GB gigabytes a job, at least MIN.   jobs GB MIN
jobs() {
  local n m
  n=$(nproc 2>/dev/null || echo 2)
  m=$(awk -v gb="$1" '/^MemAvailable:/ { print int($2 / (gb * 1048576)) }' /proc/meminfo 2>/dev/null || true)
  [ -n "$m" ] && [ "$m" -lt "$n" ] && n=$m
  [ "$n" -ge "$2" ] || n=$2
  echo "$n"
}
# One valgrind per processor (each runs one R process, single-threaded but
# for the tests of thread counts), at least two, at 2 GB each.
VALGRIND_JOBS=${VALGRIND_JOBS:-$(jobs 2 2)}

elapsed() { echo "check-memory: $1 took $(( $(date +%s) - $2 )) s"; }

run_valgrind() {
  local t0
  t0=$(date +%s)
  command -v valgrind >/dev/null || { echo "valgrind is not installed"; return 1; }
  # Memory errors of any kind fail, and so do leaks that nothing points to
  # (definite, indirect). Possible leaks (pointers into a block) are shown
  # but not failed on: in R they come from interior pointers of R, the C
  # library and, in forked children, of threads the child does not have.
  local vg="valgrind --error-exitcode=42 --leak-check=full"
  vg+=" --errors-for-leak-kinds=definite,indirect"
  vg+=" --show-leak-kinds=definite,indirect,possible"
  vg+=" --suppressions=$PWD/tools/valgrind.supp --num-callers=30"
  # The package as `make install` built it, into lib/; the files in
  # VALGRIND_JOBS interleaved shards, one valgrind each, at once.
  local i pids=() rcs=() fail=0
  for i in $(seq 1 "$VALGRIND_JOBS"); do
    VANOMIR_TOLERATE_FAILURES=true R_LIBS="$PWD/lib" "$R" -d "$vg" --vanilla --no-echo \
      -e 'source("tools/run-tests.R")' \
      --args "$VALGRIND_EXCLUDE" "$i/$VALGRIND_JOBS" >"$OUT/valgrind-$i.log" 2>&1 &
    pids+=($!)
  done
  for i in $(seq 1 "$VALGRIND_JOBS"); do
    local rc=0 log=$OUT/valgrind-$i.log
    wait "${pids[$((i - 1))]}" || rc=$?
    grep -v '^==[0-9]*==' "$log" | grep -E '^test files:|expectations' || true
    # Failed expectations are not memory errors (see tools/run-tests.R): they
    # are shown, and `make check` runs the same tests natively.
    if ! grep -qE '^[0-9]+ test files, [0-9]+ expectations, 0 failed' "$log"; then
      echo "valgrind: shard $i: failed expectations under valgrind:"
      grep -v '^==[0-9]*==' "$log" | sed -n '/══ Failed/,/══ DONE/p' | head -n 60 || true
    fi
    # Forked children report on their own and do not set the parent's status.
    if [ "$rc" -ne 0 ] || grep -qE 'ERROR SUMMARY: [1-9]' "$log"; then
      grep -E '^==[0-9]+== ' "$log" | grep -vE 'HEAP SUMMARY|in use at exit|total heap usage|^==[0-9]+== $' | head -n 200 || true
      echo "valgrind: FAILED (exit $rc; see $log)"
      fail=1
    else
      echo "valgrind: shard $i clean ($(grep -c 'ERROR SUMMARY: 0 errors' "$log") processes, 0 errors)"
    fi
  done
  [ "$fail" -eq 0 ] || return 1
  elapsed valgrind "$t0"
}

run_sanitizers() {
  local t0 log=$OUT/sanitizers.log src=$OUT/src-asan lib=$OUT/lib-asan
  t0=$(date +%s)
  # Build from a copy, so that no instrumented object file is left in src/.
  rm -rf "$src" "$lib"
  mkdir -p "$src" "$lib"
  cp -r DESCRIPTION NAMESPACE R src data inst man "$src"/
  for f in configure cleanup; do [ ! -f "$f" ] || cp "$f" "$src"/; done
  rm -f "$src"/src/*.o "$src"/src/*.so
  # src/Makevars is written by configure, for the flags of this build.
  [ ! -f src/Makevars.in ] || rm -f "$src"/src/Makevars
  MAKEFLAGS=-j$(nproc 2>/dev/null || echo 2) R_MAKEVARS_USER=$PWD/tools/sanitize.Makevars \
    "$R" CMD INSTALL --no-multiarch --no-test-load --library="$lib" "$src" \
    >"$OUT/sanitizers-install.log" 2>&1 || {
      tail -n 30 "$OUT/sanitizers-install.log"; echo "sanitizers: build failed"; return 1; }
  grep -q -- '-fsanitize=address,undefined' "$OUT/sanitizers-install.log" || {
    echo "sanitizers: the package was not compiled with the sanitizer flags"; return 1; }
  local asan ubsan
  asan=$(gcc -print-file-name=libasan.so)
  ubsan=$(gcc -print-file-name=libubsan.so)
  [ -f "$asan" ] && [ -f "$ubsan" ] || { echo "sanitizers: gcc's runtimes not found"; return 1; }
  local preload="$asan:$ubsan"
  local rc=0
  # R is not instrumented and frees little at exit, so leak detection is off;
  # valgrind's leak check covers the package.
  # The sweep's children inherit the preload; under it they sweep the .Call
  # routines, which every R function reaches native code through (make check
  # sweeps the R functions too).
  # The test files run several at once (tools/run-tests.R), each with the
  # sanitizers' shadow memory beside the largest inputs of the tests (a few
  # GB): as many as memory holds.
  VANOMIR_TEST_JOBS=${VANOMIR_TEST_JOBS:-$(jobs 4 1)} \
  VANOMIR_SWEEP_CALL_ONLY=true \
  LD_PRELOAD="$preload" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  R_LIBS="$lib" "$R" --vanilla --no-echo -e 'source("tools/run-tests.R")' \
    >"$log" 2>&1 || rc=$?
  tail -n 3 "$log"
  if [ "$rc" -ne 0 ] || grep -qE 'AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:' "$log"; then
    grep -E -A 30 'AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:' "$log" | head -n 200 || true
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

run_native() {
  local t0 asan=$OUT/native-asan plain=$OUT/native-plain
  t0=$(date +%s)
  local san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  { cmake -S tests/native -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" &&
    cmake --build "$asan" -j "$(nproc 2>/dev/null || echo 2)" &&
    cmake -S tests/native -B "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build "$plain" -j "$(nproc 2>/dev/null || echo 2)"; } >"$OUT/native-build.log" 2>&1 || {
      tail -n 30 "$OUT/native-build.log"; echo "native: build failed"; return 1; }
  local rc=0 log=$OUT/native-asan.log
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$asan/native_tests" >"$log" 2>&1 || rc=$?
  tail -n 2 "$log"
  if [ "$rc" -ne 0 ] || grep -qE 'Sanitizer|runtime error:' "$log"; then
    grep -E -B 2 -A 30 'Failure|Sanitizer|runtime error:' "$log" | head -n 200 || true
    echo "native: FAILED under the sanitizers (exit $rc; see $log)"
    return 1
  fi
  rc=0
  log=$OUT/native-helgrind.log
  valgrind --tool=helgrind --error-exitcode=42 "$plain/native_tests" \
    --gtest_filter='Threads.*' >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ] || ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
    grep -E '^==[0-9]+== ' "$log" | head -n 200 || true
    echo "native: FAILED under helgrind (exit $rc; see $log)"
    return 1
  fi
  echo "native: clean (sanitizers; helgrind on the threads test)"
  elapsed native "$t0"
}

# The bounded fuzz run (tools/fuzz.sh); the random .Call inputs go through
# the sanitizer build of run_sanitizers when it is there.
run_fuzz() {
  local lib=$OUT/lib-asan
  if [ -d "$lib/vanomir" ]; then
    FUZZ_R_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)" \
      FUZZ_R_LIBS="$lib" R="$R" bash tools/fuzz.sh
  else
    R="$R" bash tools/fuzz.sh
  fi
}

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(gctorture native sanitizers fuzz valgrind)
for p in "${parts[@]}"; do
  case "$p" in
    valgrind) run_valgrind ;;
    sanitizers) run_sanitizers ;;
    gctorture) run_gctorture ;;
    native) run_native ;;
    fuzz) run_fuzz ;;
    *) echo "unknown part: $p"; exit 2 ;;
  esac
done
