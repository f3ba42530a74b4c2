#!/usr/bin/env bash
# The asset-table generator's time against pure Brotli on the same CPUs: both
# over the synthetic export, pinned with taskset, several runs interleaved,
# medians and their ratio. Run by hand after a release build:
#
#   bench/assets/table_build.sh [BUILD_DIR]     (default: build/release)
#
# Settings (environment): CPUS (0,1), RUNS (7).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$repo/build/release}"
cpus="${CPUS:-0,1}"
runs="${RUNS:-7}"
export_dir="$build/bench/assets/synthetic-export"
tool="$build/tools/asset-table/asset-table"
brotli="$build/bench/assets/bench_brotli_only"
for f in "$tool" "$brotli" "$export_dir/index.html"; do
  [ -e "$f" ] || { echo "table_build.sh: $f is missing; build bench_brotli_only and bench_assets first" >&2; exit 1; }
done
jobs=$(( $(tr ',' '\n' <<<"$cpus" | wc -l) ))
work="$(mktemp -d /tmp/nerio-table-build.XXXXXX)"
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for _ in $(seq "$runs"); do
  taskset -c "$cpus" "$brotli" "$export_dir" "$jobs" 2>/dev/null >>"$work/brotli"
  start=$(date +%s.%N)
  taskset -c "$cpus" "$tool" --export "$export_dir" --blob "$work/t.bin" --source "$work/t.cpp" \
    --header t.h --function bench::table --symbol t >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc >>"$work/tool"
done
b=$(median <"$work/brotli")
t=$(median <"$work/tool")
printf 'pure Brotli (files in memory)  %.3f s\n' "$b"
printf 'asset-table (whole run)        %.3f s\n' "$t"
printf 'ratio                          %.2f x   (goal: within 1.2 x)\n' "$(echo "$t / $b" | bc -l)"
