#!/usr/bin/env bash
# Load test of the loopback asset server against nginx serving the same web
# export from disk, both on 127.0.0.1, both driven by wrk: one kind of
# request at a time (a page, route data with a query, the largest and a
# small chunk, a dynamic route, a 404) and the mix of every file of the
# export. Prints requests per second and latency for each server and their
# ratio; then the load of one page with 100 chunks over six connections as a
# browser makes it, and the loopback server's resident memory with its cache
# full. Run by hand, after a release build:
#
#   bench/http/load.sh [BUILD_DIR]        (default: build/release)
#
# Settings (environment): DURATION (10s), THREADS (2), CONNECTIONS (64),
# NGINX_WORKERS (1: like the loopback server's one responder; "auto" for all
# CPUs), EXPORT_DIR (a synthetic export is written there if it is missing),
# PORT (18430; nginx gets PORT+1), SERVER_CPUS (2,3: both servers are pinned
# to these CPUs, so each has the same), CLIENT_CPUS (4-7: wrk and the page
# load run there).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$repo/build/release}"
server_bin="$build/bench/http/http_bench_server"
duration="${DURATION:-10s}"
threads="${THREADS:-2}"
connections="${CONNECTIONS:-64}"
nginx_workers="${NGINX_WORKERS:-1}"
port="${PORT:-18430}"
nginx_port=$((port + 1))
server_cpus="${SERVER_CPUS:-2,3}"
client_cpus="${CLIENT_CPUS:-4-7}"
work="$(mktemp -d /tmp/nerio-http-bench.XXXXXX)"
export_dir="${EXPORT_DIR:-/tmp/nerio-http-bench-export}"

for tool in wrk nginx curl python3 taskset; do
  command -v "$tool" >/dev/null || { echo "load.sh: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
page_load_bin="$build/bench/http/http_page_load"
for bin in "$server_bin" "$page_load_bin"; do
  [ -x "$bin" ] || { echo "load.sh: build $bin first (cmake --build $build)" >&2; exit 1; }
done

source "$repo/bench/http/common.sh"

ensure_synthetic_export

# Every file of the export, addressed as the web view does: pages by their
# route, route data with a query, brackets escaped, everything else by its path.
(cd "$export_dir" && find . -type f | sort) | sed 's|^\.||; s|\[|%5B|g; s|\]|%5D|g' | awk '
  $0 == "/index.html"   { print "/"; next }
  /\/index\.html$/      { sub(/\/index\.html$/, ""); print; next }
  /\/index\.txt$/       { print $0 "?_rsc=bench"; next }
                        { print }' >"$work/paths.txt"
export BENCH_PATHS="$work/paths.txt"

mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $nginx_workers;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $export_dir;
    location / { try_files \$uri \$uri.html \$uri/index.html =404; }
  }
}
CONF

taskset -c "$server_cpus" "$server_bin" "$export_dir" "$port" >"$work/server.out" 2>&1 &
pids+=($!)
taskset -c "$server_cpus" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/logs/error.log" &
pids+=($!)

wait_for() {
  for _ in $(seq 1 600); do
    curl -fs -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "load.sh: nothing answers on port $1" >&2
  cat "$work/server.out" "$work/nginx/logs/error.log" >&2 || true
  exit 1
}
wait_for "$port"
wait_for "$nginx_port"
sed 's/^/loopback server /' "$work/server.out"

# Both must serve the same bytes before their speeds mean anything.
mismatches=0
while read -r path; do
  a="$(curl -gs "http://127.0.0.1:$port$path" | sha256sum)"
  b="$(curl -gs "http://127.0.0.1:$nginx_port$path" | sha256sum)"
  [ "$a" = "$b" ] || { echo "differs: $path"; mismatches=$((mismatches + 1)); }
done < <(awk 'NR % 50 == 1' "$BENCH_PATHS")
[ "$mismatches" -eq 0 ] || { echo "load.sh: the two servers serve different bytes" >&2; exit 1; }

# CPU time (user and system, in clock ticks) of a process so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One wrk run; prints "req/s avg p50 p90 p99 non2xx cpu" with latencies in ms
# and the server's CPU time per request in microseconds. With a target,
# every request asks for it; without one, for the mix.
load() {
  local port=$1 target=${2:-} pid=$3
  local before
  before=$(cpu_ticks "$pid")
  if [ -n "$target" ]; then
    taskset -c "$client_cpus" wrk -t"$threads" -c"$connections" -d"$duration" --latency "http://127.0.0.1:$port$target" >"$work/wrk.txt"
  else
    taskset -c "$client_cpus" wrk -t"$threads" -c"$connections" -d"$duration" --latency -s "$repo/bench/http/paths.lua" \
      "http://127.0.0.1:$port/" >"$work/wrk.txt"
  fi
  awk '
    function ms(v) {
      if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0;
      if (v ~ /m$/) return v * 60000; if (v ~ /s$/) return v * 1000; return v
    }
    $1 == "Latency" && avg == "" { avg = ms($2) }
    $1 == "50%" { p50 = ms($2) } $1 == "90%" { p90 = ms($2) } $1 == "99%" { p99 = ms($2) }
    /Non-2xx/ { bad = $NF }
    $1 == "Requests/sec:" { rps = $2 }
    /requests in/ { total = $1 }
    END { printf "%s %.3f %.3f %.3f %.3f %d %.1f\n", rps, avg, p50, p90, p99, bad, ticks / hz * 1e6 / total }' \
    ticks=$(( $(cpu_ticks "$pid") - before )) hz="$(getconf CLK_TCK)" "$work/wrk.txt"
}

# The kinds of request. nginx cannot map a dynamic route to its "_" page, so
# it is given the "_" page's own route for the same work.
escape() { sed 's|\[|%5B|g; s|\]|%5D|g'; }
scripts_by_size() { (cd "$export_dir" && find . -path './_next/*' -type f -name '*.js' -printf '%s %P\n' | sort -n); }
largest="/$(scripts_by_size | awk 'END { print $2 }' | escape)"
small="/$(scripts_by_size | awk '$1 >= 2048 && !found { print $2; found = 1 }' | escape)"
dynamic_key="$(cd "$export_dir" && find . -path '*/_/index.html' | sort | awk 'NR == 1' | sed 's|^\.||; s|/index.html$||')"
dynamic_route="${dynamic_key%/_}/4711"
scenarios=(
  "page|/start|/start"
  "route data|/start/index.txt?_rsc=bench|/start/index.txt?_rsc=bench"
  "largest chunk|$largest|$largest"
  "small chunk|$small|$small"
  "dynamic route|$dynamic_route|$dynamic_key"
  "404|/no/such/page|/no/such/page"
  "mix||"
)

echo "wrk: $threads threads, $connections connections, $duration each; nginx workers: $nginx_workers; servers on CPUs $server_cpus, clients on $client_cpus"
echo "largest chunk $largest, small chunk $small, dynamic route $dynamic_route (nginx: $dynamic_key)"
server_pid="${pids[0]}"
nginx_worker="$(pgrep -P "${pids[1]}" | head -n 1)"
resident() { awk '/^VmRSS/ { print $2, $3 }' "/proc/$server_pid/status"; }
echo "loopback server resident memory before the load (a few files cached): $(resident)"
printf '%-14s %-9s %10s %9s %9s %9s %8s %9s %7s\n' kind server "req/s" "p50 ms" "p90 ms" "p99 ms" non-2xx "CPU us/r" ratio
for scenario in "${scenarios[@]}"; do
  IFS='|' read -r kind ours_target nginx_target <<<"$scenario"
  read -r ours_rps ours_avg ours_p50 ours_p90 ours_p99 ours_bad ours_cpu < <(load "$port" "$ours_target" "$server_pid")
  read -r ng_rps ng_avg ng_p50 ng_p90 ng_p99 ng_bad ng_cpu < <(load "$nginx_port" "$nginx_target" "$nginx_worker")
  ratio=$(awk -v a="$ours_rps" -v b="$ng_rps" 'BEGIN { printf "%.2f", a / b }')
  printf '%-14s %-9s %10s %9s %9s %9s %8s %9s %7s\n' "$kind" loopback "$ours_rps" "$ours_p50" "$ours_p90" "$ours_p99" "$ours_bad" "$ours_cpu" "$ratio"
  printf '%-14s %-9s %10s %9s %9s %9s %8s %9s\n' "" nginx "$ng_rps" "$ng_p50" "$ng_p90" "$ng_p99" "$ng_bad" "$ng_cpu"
done

# A browser's load of one page: the page, then 100 chunks over six
# kept-alive connections, each on new connections, 50 times.
(cd "$export_dir" && find . -path './_next/*' -type f -name '*.js' | sort | awk 'NR <= 100') | sed 's|^\.||' | escape >"$work/chunks.txt"
read -r ours_median ours_p90 ours_best ours_failed < <(taskset -c "$client_cpus" "$page_load_bin" "$port" /start "$work/chunks.txt" 6 50)
read -r ng_median ng_p90 ng_best ng_failed < <(taskset -c "$client_cpus" "$page_load_bin" "$nginx_port" /start "$work/chunks.txt" 6 50)
echo "page with 100 chunks over 6 connections (median, p90, best; failed loads):"
echo "  loopback $ours_median ms, $ours_p90 ms, $ours_best ms; $ours_failed"
echo "  nginx    $ng_median ms, $ng_p90 ms, $ng_best ms; $ng_failed"
awk -v a="$ours_median" -v b="$ng_median" 'BEGIN { printf "  loopback/nginx time: %.2f\n", a / b }'

echo "loopback server resident memory after all runs (its cache full): $(resident)"
echo "(the benchmark server builds its table in memory at start; freed build memory stays in its heap)"
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
