#!/usr/bin/env bash
# Bounded fuzzing, run by `make fuzz` and `make check-memory`:
#   1. the scalar numerics' fuzz target (tests/fuzz/fuzz_numerics.cpp) under
#      AddressSanitizer and UBSan, with libFuzzer when clang has it, else a
#      seeded random driver, for FUZZ_SECONDS (default 45), after replaying
#      the saved inputs in tests/fuzz/regressions;
#   2. random calls of every .Call routine (tests/fuzz/fuzz-calls.R) for
#      FUZZ_CALL_SECONDS (default 20), with the library in FUZZ_R_LIBS
#      (default ./lib; check-memory passes its sanitizer build).
# Inputs that break an invariant are written to check-memory/fuzz/; copy
# them into tests/fuzz/regressions once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
R=${R:-R}
SECS=${FUZZ_SECONDS:-45}
CALL_SECS=${FUZZ_CALL_SECONDS:-20}
OUT=$PWD/check-memory/fuzz
mkdir -p "$OUT"
SRC=(src/num_bessel_ratio.cpp src/simd_bessel_ratio_lanes.cpp src/simd_dispatch.cpp
     src/num_bessel_ratio_deriv.cpp
     src/num_amos_bounds.cpp src/num_newton_fourier.cpp)
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
t0=$(date +%s)

g++ -std=c++17 -O1 -g -Wall -Wextra -Werror $SAN -Isrc tests/fuzz/fuzz_numerics.cpp \
  tests/fuzz/replay.cpp "${SRC[@]}" -o "$OUT/replay"
"$OUT/replay" tests/fuzz/regressions/*

if command -v clang++ >/dev/null &&
   echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long){return 0;}' |
     clang++ -x c++ -fsanitize=fuzzer - -o "$OUT/probe" 2>/dev/null; then
  clang++ -std=c++17 -O1 -g -fsanitize=fuzzer $SAN -Isrc tests/fuzz/fuzz_numerics.cpp \
    "${SRC[@]}" -o "$OUT/fuzz_numerics"
  rm -rf "$OUT/corpus" && mkdir -p "$OUT/corpus"
  cp tests/fuzz/regressions/* "$OUT/corpus"/
  "$OUT/fuzz_numerics" -max_total_time="$SECS" -timeout=5 -seed=1 \
    -artifact_prefix="$OUT/" "$OUT/corpus" >"$OUT/libfuzzer.log" 2>&1 || {
      tail -n 30 "$OUT/libfuzzer.log"; echo "fuzz: libFuzzer found a fault"; exit 1; }
  grep -E '^Done [0-9]+ runs' "$OUT/libfuzzer.log" || tail -n 2 "$OUT/libfuzzer.log"
else
  echo "fuzz: clang's libFuzzer is not available; seeded random inputs instead"
  "$OUT/replay" --random "$SECS" 1
fi

# FUZZ_R_PRELOAD: the sanitizer runtimes, for R alone. A call may ask for a
# result too large to allocate (two billion groups, say); R then stops with
# its "cannot allocate" error, which needs the sanitizer's allocator to
# return null as malloc does, not to abort.
LD_PRELOAD="${FUZZ_R_PRELOAD:-}" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
  R_LIBS="${FUZZ_R_LIBS:-$PWD/lib}" "$R" --vanilla --no-echo -f tests/fuzz/fuzz-calls.R \
  --args "$CALL_SECS" 1
echo "fuzz: clean, took $(( $(date +%s) - t0 )) s"
