#!/usr/bin/env bash
# What the HTTP metrics cost: GET /api/health-check requests per second with wrk against the
# connector's router with and without its four measuring middleware, in one run on this
# machine (release build, loopback). Two server processes run side by side and are measured in
# turns (without, with, without, ...), so drift of the machine's load touches both alike; each
# side's figure is the median of its rounds. The target is a cost under 10 %.
# Usage: bench/http/metrics_overhead.sh [seconds-per-round]   (ROUNDS=, CONNS=, THREADS=, JOBS= override)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-10}"
rounds="${ROUNDS:-5}"
conns="${CONNS:-50}"
threads="${THREADS:-2}"
plain_port=18482
measured_port=18483
for tool in wrk curl cmake; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_http_serve -j "${JOBS:-$(nproc)}" >/dev/null
serve="$root/build/bench/bench/http/bench_http_serve"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

"$serve" "$plain_port" --no-http-metrics &
pids+=("$!")
"$serve" "$measured_port" &
pids+=("$!")

source "$root/bench/http/wait_port.sh"
wait_port "$plain_port"
wait_port "$measured_port"
# The metrics route exists only where the middleware is.
curl -sf -o /dev/null "http://127.0.0.1:$measured_port/metrics_v2" || { echo "no /metrics_v2 on the measured server" >&2; exit 1; }
if curl -sf -o /dev/null "http://127.0.0.1:$plain_port/metrics_v2"; then
  echo "the plain server still has /metrics_v2" >&2
  exit 1
fi

load() { cut -d' ' -f1-3 /proc/loadavg; }
rps() {
  wrk -t "$threads" -c "$conns" -d "${seconds}s" "http://127.0.0.1:$1/api/health-check" | awk '/Requests\/sec/ {print $2}'
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

echo "machine: $(nproc) cores, load $(load); $rounds rounds of ${seconds}s, $conns connections, $threads wrk threads"
# Warm-up: first connections, first series, lazily grown worker threads.
wrk -t "$threads" -c "$conns" -d 1s "http://127.0.0.1:$plain_port/api/health-check" >/dev/null
wrk -t "$threads" -c "$conns" -d 1s "http://127.0.0.1:$measured_port/api/health-check" >/dev/null

plain=()
measured=()
for round in $(seq "$rounds"); do
  p="$(rps "$plain_port")"
  m="$(rps "$measured_port")"
  plain+=("$p")
  measured+=("$m")
  echo "round $round: without metrics $p requests/s, with metrics $m requests/s   load $(load)"
done

p_med="$(printf '%s\n' "${plain[@]}" | median)"
m_med="$(printf '%s\n' "${measured[@]}" | median)"
cost="$(awk -v p="$p_med" -v m="$m_med" 'BEGIN {printf "%.1f", (p - m) / p * 100}')"
echo
echo "median without metrics: $p_med requests/s"
echo "median with metrics:    $m_med requests/s"
echo "cost of the metrics:    $cost %  (target: under 10 %)"
echo "load at end: $(load)"
awk -v c="$cost" 'BEGIN {exit !(c < 10)}' || { echo "over the 10 % target" >&2; exit 1; }
