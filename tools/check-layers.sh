#!/usr/bin/env bash
# The layers of src/, told by each file's prefix, and what each may include:
#
#   call_   .Call entries and everything that touches R's API  (anything)
#   kern_   kernels over arrays, in the team frame             (kern dist simd frame num)
#   simd_   code compiled per instruction set                  (simd kern dist frame num)
#   dist_   distribution functions, draws, EDF statistics      (dist simd frame num)
#   frame_  thread policy, team scaffold, blocks and polls     (frame num)
#   num_    scalar numerics                                    (num)
#
# Everything below call_ is free of R, so that the native tests, benchmarks
# and fuzzers build it without R; vanomir.h, the public C interface, may be
# included by any layer. Fails, naming the include, on any other.
set -euo pipefail
cd "$(dirname "$0")/../src"

allowed() { # allowed LAYER INCLUDED_LAYER
  case $1 in
    call) return 0 ;;
    kern) [[ $2 =~ ^(kern|dist|simd|frame|num)$ ]] ;;
    simd) [[ $2 =~ ^(simd|kern|dist|frame|num)$ ]] ;;
    dist) [[ $2 =~ ^(dist|simd|frame|num)$ ]] ;;
    frame) [[ $2 =~ ^(frame|num)$ ]] ;;
    num) [[ $2 == num ]] ;;
    *) return 1 ;;
  esac
}

bad=0
for f in *.cpp *.h; do
  [ "$f" = vanomir.h ] && continue
  layer=${f%%_*}
  case $layer in call|kern|simd|dist|frame|num) ;; *)
    echo "src/$f: no layer prefix (call_, kern_, simd_, dist_, frame_, num_)"
    bad=1; continue ;;
  esac
  while IFS= read -r inc; do
    [ "$inc" = vanomir.h ] && continue
    if ! allowed "$layer" "${inc%%_*}"; then
      echo "src/$f: a $layer file includes \"$inc\""
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
  if [ "$layer" != call ] &&
     grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(R|Rinternals|Rmath|Rdefines)\.h>|^[[:space:]]*#[[:space:]]*include[[:space:]]*<R_ext/' "$f"; then
    echo "src/$f: a $layer file includes R's headers"
    bad=1
  fi
done
[ $bad -eq 0 ] && echo "layers: src/ includes follow the layers"
exit $bad
