#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the database tests: initdb into a fresh
# temporary directory, listening on a Unix socket inside it only (nothing on
# the network), trust authentication for the local socket.
#
#   tools/pg-test-server.sh run CMD ARGS...  start, run CMD with the
#       VANOMIR_PG_* variables set, stop and delete the cluster (also on
#       failure or interrupt); the exit status is CMD's. If no server can be
#       started, CMD still runs, with VANOMIR_PG_UNAVAILABLE saying why.
#   eval "$(tools/pg-test-server.sh start)"   start; print the exports
#   tools/pg-test-server.sh stop DIR          stop and delete (DIR is
#       $VANOMIR_PG_DIR)
#
# The tests read VANOMIR_PG_HOST (the socket directory), VANOMIR_PG_PORT,
# VANOMIR_PG_USER and VANOMIR_PG_DBNAME. initdb refuses to run as root, so
# as root the cluster belongs to the `postgres` system user (created by
# Debian's postgresql package) and its commands run through runuser.
set -euo pipefail

find_bindir() {
  local d
  if command -v pg_config >/dev/null 2>&1; then
    d=$(pg_config --bindir 2>/dev/null || true)
    [ -x "$d/initdb" ] && { echo "$d"; return 0; }
  fi
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && { echo "$d"; return 0; }
  done
  d=$(dirname "$(command -v initdb 2>/dev/null || echo /nonexistent/x)")
  [ -x "$d/initdb" ] && { echo "$d"; return 0; }
  return 1
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start() {
  local bin dir port=5432
  bin=$(find_bindir) || { echo "no PostgreSQL server binaries (initdb) found" >&2; return 1; }
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "running as root and there is no 'postgres' system user for initdb" >&2
    return 1
  fi
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vanomir-pg.XXXXXX")
  mkdir -p "$dir/sock"
  [ "$(id -u)" -eq 0 ] && chown -R postgres: "$dir"
  if ! as_owner "$bin/initdb" -D "$dir/data" -U postgres --auth=trust \
       --encoding=UTF8 --no-locale >"$dir/initdb.log" 2>&1; then
    echo "initdb failed:" >&2; cat "$dir/initdb.log" >&2
    rm -rf "$dir"; return 1
  fi
  if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
       -o "-c listen_addresses='' -k $dir/sock -p $port" start >/dev/null; then
    echo "the PostgreSQL server did not start:" >&2; cat "$dir/server.log" >&2
    rm -rf "$dir"; return 1
  fi
  cat <<EOF
export VANOMIR_PG_DIR='$dir'
export VANOMIR_PG_HOST='$dir/sock'
export VANOMIR_PG_PORT='$port'
export VANOMIR_PG_USER='postgres'
export VANOMIR_PG_DBNAME='postgres'
EOF
}

stop() {
  local dir=$1 bin
  [ -n "$dir" ] && [ -d "$dir/data" ] || return 0
  bin=$(find_bindir) || true
  if [ -n "${bin:-}" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop "${2:-${VANOMIR_PG_DIR:-}}" ;;
  run)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 run CMD ARGS..." >&2; exit 2; }
    if exports=$(start 2>"${TMPDIR:-/tmp}/vanomir-pg-start.$$"); then
      eval "$exports"
      trap 'stop "$VANOMIR_PG_DIR"' EXIT INT TERM
      echo "PostgreSQL test server on socket $VANOMIR_PG_HOST" >&2
    else
      export VANOMIR_PG_UNAVAILABLE="$(tr '\n' ' ' <"${TMPDIR:-/tmp}/vanomir-pg-start.$$")"
      echo "no PostgreSQL test server: $VANOMIR_PG_UNAVAILABLE" >&2
    fi
    rm -f "${TMPDIR:-/tmp}/vanomir-pg-start.$$"
    status=0
    "$@" || status=$?
    exit $status
    ;;
  *) echo "usage: $0 start | stop DIR | run CMD ARGS..." >&2; exit 2 ;;
esac
