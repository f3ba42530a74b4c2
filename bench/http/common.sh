# Sourced by the loopback-server load scripts after they set $repo, $work and $export_dir:
# the synthetic export they load the server with, and the processes a run starts, which
# end with the script (add each one's pid to $pids).

synthetic_tool="$repo/../shared/tools/make-synthetic-export.py"
[ -f "$synthetic_tool" ] || synthetic_tool="$repo/../../shared/tools/make-synthetic-export.py"  # from a worktree

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Writes the synthetic export once; later runs reuse it.
ensure_synthetic_export() {
  if [ ! -f "$export_dir/index.html" ]; then
    echo "writing the synthetic export to $export_dir"
    rm -rf "$export_dir"
    python3 "$synthetic_tool" "$export_dir" >/dev/null
  fi
}
