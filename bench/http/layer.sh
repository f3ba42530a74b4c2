#!/usr/bin/env bash
# The HTTP layer alone under load: wrk against a server that gives one fixed
# reply to every request, so that what is measured is accepting, parsing, the
# hand-off to the answering thread and back, and writing. Prints requests per
# second, latency and the server's CPU time per request. Run by hand after a
# release build:
#
#   bench/http/layer.sh [BUILD_DIR]        (default: build/release)
#
# Settings (environment): DURATION (10s), THREADS (2), CONNECTIONS (64),
# BODY_BYTES (2048), SERVER_THREADS (the server's default), PORT (18440), SERVER_BIN (another build of the server,
# to compare).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$repo/build/release}"
server_bin="${SERVER_BIN:-$build/bench/http/http_layer_server}"
duration="${DURATION:-10s}"
threads="${THREADS:-2}"
connections="${CONNECTIONS:-64}"
body_bytes="${BODY_BYTES:-2048}"
port="${PORT:-18440}"
work="$(mktemp -d /tmp/nerio-http-layer.XXXXXX)"

command -v wrk >/dev/null || { echo "layer.sh: wrk is missing (scripts/install-deps)" >&2; exit 1; }
[ -x "$server_bin" ] || { echo "layer.sh: build $server_bin first" >&2; exit 1; }

server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$server_bin" "$port" "$body_bytes" ${SERVER_THREADS:+"$SERVER_THREADS"} >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/server.out" || { cat "$work/server.out" >&2; exit 1; }

# User and system CPU time of the server, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }

wrk -t"$threads" -c"$connections" -d1s "http://127.0.0.1:$port/" >/dev/null  # warm up
before=$(cpu_ticks)
wrk -t"$threads" -c"$connections" -d"$duration" --latency "http://127.0.0.1:$port/" >"$work/wrk.txt"
after=$(cpu_ticks)
awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
  function ms(v) {
    if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v
  }
  $1 == "99%" { p99 = ms($2) } $1 == "50%" { p50 = ms($2) }
  /requests in/ { total = $1 }
  $1 == "Requests/sec:" { rps = $2 }
  END {
    printf "req/s %s  p50 %.3f ms  p99 %.3f ms  server CPU %.1f us per request\n",
           rps, p50, p99, ticks / hz * 1e6 / total
  }' "$work/wrk.txt"
