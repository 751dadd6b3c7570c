#!/usr/bin/env bash
# The connector's HTTP server against nginx serving the same health-check answer, on this
# machine in one run (release build, loopback):
#   1. wrk requests/s at 50 and at 500 connections while 10,000 idle keep-alive connections
#      are held open on each server; both servers run side by side and are measured in
#      alternating pairs (ours, nginx, ours, nginx, ...), so that a slow spell of a shared
#      machine falls on both; the ratio of each pair and their median are printed;
#   2. the health check's latency (curl, 20 calls) while 1,100 slowloris clients are connected.
# Each figure is printed with the load average.
# Usage: bench/http/compare.sh [seconds-per-wrk-run] [pairs]   (IDLE=, SLOW=, CONNS= override counts;
#        SERVE= names another build of bench_http_serve, e.g. a copy kept from before a change;
#        BASE= names a build from before a change that runs beside it and is measured in the
#        same rotation, ours, base, nginx, so the before/after ratio comes from one run)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-5}"
pairs="${2:-5}"
idle="${IDLE:-10000}"
slow="${SLOW:-1100}"
conns="${CONNS:-50 500}"
ours_port=18480
nginx_port=18481
base_port=18482
base="${BASE:-}"
for tool in wrk nginx curl cmake; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_http_serve bench_http_hold >/dev/null
serve="${SERVE:-$root/build/bench/bench/http/bench_http_serve}"
hold="$root/build/bench/bench/http/bench_http_hold"

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# nginx with a config of our own: same body, same content type, keep-alive without limits
# that would end wrk's connections early, one worker per core like its default "auto".
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 30000;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
daemon off;
events { worker_connections 30000; }
http {
  access_log off;
  server_tokens off;
  keepalive_requests 100000000;
  keepalive_timeout 120s;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /api/health-check {
      default_type "application/json; charset=utf-8";
      return 200 '{"version":"2.9.3","success":1}';
    }
  }
}
CONF

source "$root/bench/http/wait_port.sh"

# Starts bench_http_hold and waits for its "ready" line; sets hold_pid.
start_hold() {
  local port=$1 count=$2 mode=$3 out="$work/hold.$3.$1"
  "$hold" "$port" "$count" "$mode" >"$out" 2>&1 &
  hold_pid=$!
  for _ in $(seq 600); do
    grep -q '^ready' "$out" && return 0
    kill -0 "$hold_pid" 2>/dev/null || { cat "$out" >&2; return 1; }
    sleep 0.1
  done
  echo "holding $count $mode connections did not finish" >&2
  return 1
}
stop_hold() { kill "$hold_pid" 2>/dev/null || true; wait "$hold_pid" 2>/dev/null || true; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

rate() { wrk -t 2 -c "$2" -d "${seconds}s" "http://127.0.0.1:$1/api/health-check" | awk '/Requests\/sec/ {print $2}'; }

slowloris_latency() {
  local port=$1 samples=()
  start_hold "$port" "$slow" slow
  sleep 2
  for _ in $(seq 20); do
    samples+=("$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/api/health-check")")
    sleep 0.2
  done
  stop_hold
  printf '%s\n' "${samples[@]}" | sort -n | awk '{a[NR]=$1*1000} END {printf "median %.2f ms, max %.2f ms", a[int((NR+1)/2)], a[NR]}'
}

echo "machine: $(nproc) cores, load $(load) at start"
"$serve" "$ours_port" &
pids+=("$!")
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=("$!")
servers=2
if [ -n "$base" ]; then
  "$base" "$base_port" &
  pids+=("$!")
  servers=3
fi
wait_port "$ours_port"
wait_port "$nginx_port"
start_hold "$ours_port" "$idle" idle
pids+=("$hold_pid")
start_hold "$nginx_port" "$idle" idle
pids+=("$hold_pid")
if [ -n "$base" ]; then
  wait_port "$base_port"
  start_hold "$base_port" "$idle" idle
  pids+=("$hold_pid")
fi

declare -A ratios base_ratios
for c in $conns; do
  for i in $(seq "$pairs"); do
    a="$(rate "$ours_port" "$c")"
    if [ -n "$base" ]; then
      o="$(rate "$base_port" "$c")"
      q="$(awk -v a="$a" -v b="$o" 'BEGIN {printf "%.2f", a / b}')"
      base_ratios[$c]+="$q "
    fi
    b="$(rate "$nginx_port" "$c")"
    r="$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.2f", a / b}')"
    ratios[$c]+="$r "
    if [ -n "$base" ]; then
      echo "$c connections (+$idle idle each), round $i: ours $a, base $o, nginx $b requests/s, ours/nginx $r, ours/base $q   load $(load)"
    else
      echo "$c connections (+$idle idle each), pair $i: ours $a, nginx $b requests/s, ratio $r   load $(load)"
    fi
  done
done
for p in "${pids[@]:$servers}"; do kill "$p" 2>/dev/null || true; done

echo "health check under $slow slowloris: ours $(slowloris_latency "$ours_port")   load $(load)"
[ -n "$base" ] && echo "health check under $slow slowloris: base $(slowloris_latency "$base_port")   load $(load)"
echo "health check under $slow slowloris: nginx $(slowloris_latency "$nginx_port")   load $(load)"
echo
median_of() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for c in $conns; do
  echo "$c connections: ratio ours/nginx per pair: ${ratios[$c]}-> median $(median_of ${ratios[$c]})"
  [ -n "$base" ] && echo "$c connections: ratio ours/base per round: ${base_ratios[$c]}-> median $(median_of ${base_ratios[$c]})"
done
echo "load at end: $(load)"
