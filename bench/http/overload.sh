#!/usr/bin/env bash
# The HTTP server's answers to work it must not queue or hold, against a build from before a
# change in the same run (release build, loopback), in pairs ours, base, ours, base:
#   1. 50 pipelined health checks on one connection (each waited for the loop's 100 ms sweep
#      when a connection came back with the next request already read);
#   2. resident memory while ten connections hold unfinished 63 MiB request bodies.
# Each figure is printed with the load average (the machine may be shared).
# Usage: BASE=<bench_http_serve from before> bench/http/overload.sh [pairs]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
pairs="${1:-2}"
: "${BASE:?BASE= names a bench_http_serve built from before the change}"
ours_port=18483
base_port=18484
for tool in python3 curl cmake; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_http_serve >/dev/null
serve="${SERVE:-$root/build/bench/bench/http/bench_http_serve}"
clients="$root/bench/http/overload_clients.py"
source "$root/bench/http/wait_port.sh"
load() { cut -d' ' -f1-3 /proc/loadavg; }

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A fresh pair of servers for each measurement, so that one does not inherit another's heap.
measure() {
  local what=$1
  "$serve" "$ours_port" &
  local ours=$!
  "$BASE" "$base_port" &
  local base=$!
  pids=("$ours" "$base")
  wait_port "$ours_port"
  wait_port "$base_port"
  for i in $(seq "$pairs"); do
    if [ "$what" = pipelined ]; then
      echo "ours, pair $i: $(python3 "$clients" pipelined "$ours_port" 50)   load $(load)"
      echo "base, pair $i: $(python3 "$clients" pipelined "$base_port" 50)   load $(load)"
    else
      echo "ours: $(python3 "$clients" bodies "$ours_port" "$ours")   load $(load)"
      echo "base: $(python3 "$clients" bodies "$base_port" "$base")   load $(load)"
      break  # the held bodies are let go only when the servers go
    fi
  done
  kill "$ours" "$base" 2>/dev/null || true
  wait "$ours" "$base" 2>/dev/null || true
}

echo "machine: $(nproc) cores, load $(load) at start"
measure pipelined
measure bodies
echo "load at end: $(load)"
