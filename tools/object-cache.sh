#!/usr/bin/env bash
# Compiler wrapper for `make check`, which compiles the package twice from
# the same sources: R CMD build installs it to knit the vignettes, R CMD
# check installs it again from the tarball. With VANOMIR_OBJECT_CACHE set to
# a directory, a compile (-c SOURCE -o OBJECT) is keyed by the compiler, its
# arguments and the preprocessed source (every header it includes), and an
# object made before under the same key is copied instead of compiled, its
# compiler messages repeated, so that the install log of the second install
# says what the first one's did. Anything else (linking, no cache
# directory) runs the command as given. The cache lives for one run of make
# check (check/ is made anew), so nothing stale outlives the sources.
#   object-cache.sh COMPILER ARGS...
set -euo pipefail

cache=${VANOMIR_OBJECT_CACHE:-}
src='' out='' compile=false prev=''
for a in "$@"; do
  case $prev in -o) out=$a ;; esac
  case $a in
    -c) compile=true ;;
    *.cpp | *.cc | *.cxx | *.c) src=$a ;;
  esac
  prev=$a
done
if [ -z "$cache" ] || ! $compile || [ -z "$src" ] || [ -z "$out" ]; then
  exec "$@"
fi
mkdir -p "$cache"

# The preprocessed source without line markers: these name the directory
# it was compiled in, which differs between the two installs.
pre=()
prev=''
for a in "$@"; do
  if [ "$prev" = -o ]; then prev=$a; continue; fi
  case $a in -c | -o) ;; *) pre+=("$a") ;; esac
  prev=$a
done
key=$({ command -v "$1"; printf '%s\n' "$@" | grep -vxF -e "$out"
        "${pre[@]}" -E -P; } | sha256sum | cut -d' ' -f1)

if [ -f "$cache/$key.err" ]; then
  cp "$cache/$key.o" "$out"
  cat "$cache/$key.err" >&2
  exit 0
fi
err=$(mktemp "$cache/tmp.XXXXXX")
status=0
"$@" 2>"$err" || status=$?
cat "$err" >&2
if [ "$status" -eq 0 ]; then
  # Object before messages: a compile that finds the messages finds the object.
  cp "$out" "$err.o" && mv "$err.o" "$cache/$key.o" && mv "$err" "$cache/$key.err"
else
  rm -f "$err"
fi
exit "$status"
