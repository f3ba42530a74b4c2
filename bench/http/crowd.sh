#!/usr/bin/env bash
# A normal client's latency while a hostile crowd holds connections to the
# loopback asset server: idle ones that send nothing, slow ones that send a
# request head a byte a second, ones that ask for the largest file and never
# read, and ones that send a head with a huge body length and then a body
# byte every 4 s. Each connection the server closes is opened again at once.
# Prints the normal client's requests, failures, p50, p99 and worst latency
# before, during and after the crowd. The server runs with 1,024 descriptors,
# a desktop session's usual limit. Run by hand after a release build:
#
#   bench/http/crowd.sh [BUILD_DIR]        (default: build/release)
#
# Settings (environment): IDLE (2000), SLOW (300), NEVER_READING (300),
# SLOW_BODY (520),
# DURATION (20: seconds of the normal client under the crowd), EXPORT_DIR (a
# synthetic export is written there if it is missing), PORT (18450).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$repo/build/release}"
server_bin="$build/bench/http/http_bench_server"
idle="${IDLE:-2000}"
slow="${SLOW:-300}"
never_reading="${NEVER_READING:-300}"
slow_body="${SLOW_BODY:-520}"
duration="${DURATION:-20}"
port="${PORT:-18450}"
export_dir="${EXPORT_DIR:-/tmp/nerio-http-bench-export}"
crowd="$repo/bench/http/crowd.py"
work="$(mktemp -d /tmp/nerio-http-crowd.XXXXXX)"

[ -x "$server_bin" ] || { echo "crowd.sh: build $server_bin first" >&2; exit 1; }
source "$repo/bench/http/common.sh"

ensure_synthetic_export
largest="/$(cd "$export_dir" && find . -type f -name '*.js' -printf '%s %P\n' | sort -n | tail -1 | cut -d' ' -f2)"
small="/$(cd "$export_dir" && find _next/static/chunks -maxdepth 1 -type f -name '*.js' -printf '%s %p\n' | sort -n | head -1 | cut -d' ' -f2)"
targets=(/start "$small" /start/index.txt?_rsc=crowd /no/such/page)

prlimit --nofile=1024 "$server_bin" "$export_dir" "$port" >"$work/server.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/server.out" || { cat "$work/server.out" >&2; exit 1; }

report() { read -r n bad p50 p99 worst; printf '%-8s %8s requests %4s failed   p50 %7s ms   p99 %7s ms   worst %8s ms\n' "$1" "$n" "$bad" "$p50" "$p99" "$worst"; }

python3 "$crowd" client "$port" 5 "${targets[@]}" | report before
python3 "$crowd" attack "$port" "$idle" "$slow" "$never_reading" "$largest" "$slow_body" >"$work/crowd.out" 2>&1 &
crowd_pid=$!
pids+=($crowd_pid)
sleep 5
python3 "$crowd" client "$port" "$duration" "${targets[@]}" | report during
tail -1 "$work/crowd.out" | sed 's/^/crowd: /'
kill "$crowd_pid"
wait "$crowd_pid" 2>/dev/null || true
sleep 1
python3 "$crowd" client "$port" 5 "${targets[@]}" | report after
echo "idle $idle, slow-header $slow, never-reading $never_reading (asking for $largest), slow-body $slow_body; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
