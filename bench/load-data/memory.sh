#!/usr/bin/env bash
# Resident memory of the service under many slow load-data streams of 1 KB rows, and what it
# gives back afterwards. The service runs as its own process; the readers are another one
# (slow_streams.py). A private ClickHouse with room for the concurrent queries serves a Log
# table of 70,000 rows of about 1 KB (Log tables send full-size blocks).
#
#   bench/load-data/memory.sh STREAMS VARIANT...
#     VARIANT  name=path/to/database-clickhouse[=library to preload as the allocator]
#   e.g. memory.sh 500 glibc=build/release/database-clickhouse \
#          jemalloc=build/release/database-clickhouse=/usr/lib/x86_64-linux-gnu/libjemalloc.so.2
#
# For each variant: warm up (20 streams per transport for 5 s, then 10 s idle) and note the
# idle RSS; then STREAMS streams per transport, all at once, for 30 s, RSS sampled every 0.5 s
# (peak); the clients leave; RSS 15 s and AFTER s later. Prints one line per variant with the load
# average. Environment: SECONDS_SLOW (30), AFTER (60), LIMIT (10), KIB_PER_S (160, each
# reader's pace), TRANSPORTS ("http"; also native and native-lz4, as in run.sh), ROUNDS (1:
# the variants run in turn this many times, A B A B with two variants and ROUNDS=2).
set -euo pipefail
cd "$(dirname "$0")/../.."
streams=${1:?streams}; shift
slow=${SECONDS_SLOW:-30}; after=${AFTER:-60}; limit=${LIMIT:-10}; pace=${KIB_PER_S:-160}
transports=(${TRANSPORTS:-http}); rounds=${ROUNDS:-1}
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d /tmp/bench-memory.XXXXXX)
ch_pid=""; svc_pid=""
cleanup() {
  [ -n "$svc_pid" ] && kill "$svc_pid" 2>/dev/null || true
  [ -n "$ch_pid" ] && kill "$ch_pid" 2>/dev/null || true
  sleep 1; rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
mib() { echo "$(( $1 / 1024 ))"; }

# A private ClickHouse: the shared test server allows 200 concurrent queries.
ch_http=$(free_port); ch_tcp=$(free_port)
mkdir -p "$work/ch/data" "$work/ch/tmp" "$work/ch/log"
cat >"$work/ch/users.xml" <<XML
<?xml version="1.0"?>
<yandex><profiles><default><max_threads>1</max_threads></default></profiles>
<users><default><password></password><networks><ip>127.0.0.1</ip></networks><profile>default</profile><quota>default</quota></default></users>
<quotas><default><interval><duration>3600</duration><queries>0</queries><errors>0</errors><result_rows>0</result_rows><read_rows>0</read_rows><execution_time>0</execution_time></interval></default></quotas></yandex>
XML
cat >"$work/ch/config.xml" <<XML
<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><log>$work/ch/log/server.log</log><errorlog>$work/ch/log/error.log</errorlog><console>0</console></logger>
  <http_port>$ch_http</http_port><tcp_port>$ch_tcp</tcp_port><listen_host>127.0.0.1</listen_host>
  <max_connections>4096</max_connections><max_concurrent_queries>2000</max_concurrent_queries>
  <keep_alive_timeout>10</keep_alive_timeout>
  <path>$work/ch/data/</path><tmp_path>$work/ch/tmp/</tmp_path><users_config>$work/ch/users.xml</users_config>
  <default_profile>default</default_profile><default_database>default</default_database><timezone>UTC</timezone>
  <mark_cache_size>67108864</mark_cache_size>
</yandex>
XML
(cd "$work/ch" && exec clickhouse-server --config-file="$work/ch/config.xml" >"$work/ch/log/stdout.log" 2>&1) &
ch_pid=$!
for _ in $(seq 60); do curl -sf "http://127.0.0.1:$ch_http/ping" >/dev/null && break; sleep 0.5; done
filler=$(printf 'x%.0s' $(seq 1000))
curl -sf "http://127.0.0.1:$ch_http/" --data-binary \
  "CREATE TABLE default.kb_rows ENGINE = Log AS SELECT number AS n, concat(toString(number), '$filler') AS s FROM system.numbers LIMIT 70000"

# One request body per transport: native closes the HTTP port in the connection fields, so the
# service falls back to the native protocol.
for t in "${transports[@]}"; do
  http_port=$ch_http; params=""
  case $t in
    http) ;;
    native) http_port=1 ;;
    native-lz4) http_port=1; params="?compress=lz4" ;;
    *) echo "unknown transport $t" >&2; exit 1 ;;
  esac
  cat >"$work/body-$t.json" <<JSON
{"connect_fields":[{"name":"host","value":"127.0.0.1"},{"name":"native-port","value":"$ch_tcp"},
 {"name":"http-port","value":"$http_port"},{"name":"database","value":"default"},{"name":"login","value":"default"},
 {"name":"password","value":""},{"name":"dsn-parameters","value":"$params"}],
 "query_fields":[{"name":"sql","value":"SELECT n, s FROM default.kb_rows"}],"limit":$limit}
JSON
done

# STREAMS readers per transport at once, one client process per transport; waits for all.
readers() {  # port streams seconds
  local p=() t
  for t in "${transports[@]}"; do
    python3 bench/load-data/slow_streams.py "$1" "$2" "$3" "$work/body-$t.json" "$pace" >"$work/client-$t.out" &
    p+=($!)
  done
  for t in "${p[@]}"; do wait "$t" || true; done
  for t in "${transports[@]}"; do printf '%s: %s; ' "$t" "$(cat "$work/client-$t.out")"; done
}

variants=()
for _ in $(seq "$rounds"); do variants+=("$@"); done
for variant in "${variants[@]}"; do
  IFS='=' read -r name binary preload <<<"$variant"
  port=$(free_port)
  env ${preload:+LD_PRELOAD=$preload} QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT="$port" \
    QUORVANE_PLUGIN_CLICKHOUSE_LOG_PATH="$work/service-$name.log" QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL= \
    "$binary" --config "$work/missing.json" run >"$work/service-$name.out" 2>&1 &
  svc_pid=$!
  for _ in $(seq 60); do curl -sf "http://127.0.0.1:$port/api/v1/info" >/dev/null && break; sleep 0.5; done
  readers "$port" 20 5 >/dev/null
  sleep 10
  idle=$(rss_kib "$svc_pid")
  peak=$idle
  readers "$port" "$streams" "$slow" >"$work/client.out" &
  client=$!
  while kill -0 "$client" 2>/dev/null; do
    now=$(rss_kib "$svc_pid"); [ "$now" -gt "$peak" ] && peak=$now
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    sleep 0.5
  done
  wait "$client" || true
  sleep 15
  soon=$(rss_kib "$svc_pid")
  sleep "$(( after > 15 ? after - 15 : 0 ))"
  later=$(rss_kib "$svc_pid")
  printf '%-10s streams=%sx%s idle=%sMiB peak=%sMiB after15s=%sMiB after%ss=%sMiB (%.2fx idle) load(during)=%s load(now)=%s | %s\n' \
    "$name" "$streams" "${#transports[@]}" "$(mib "$idle")" "$(mib "$peak")" "$(mib "$soon")" "$after" "$(mib "$later")" \
    "$(echo "$later / $idle" | bc -l)" "$load" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(cat "$work/client.out")"
  kill "$svc_pid"; wait "$svc_pid" 2>/dev/null || true; svc_pid=""
done
