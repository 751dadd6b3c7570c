#!/usr/bin/env bash
# Streaming speed and memory of POST /api/v1/load-data against ClickHouse's own output of the
# same query, as a user sees it: the service runs as its own process and curl, another one,
# reads every answer to /dev/null.
#
#   bench/load-data/run.sh [rows=5000000] [limit=10000] [rounds=5] [VARIANT...]
#     VARIANT  name=path/to/database-clickhouse (default: after=build/release/database-clickhouse)
#   e.g. bench/load-data/run.sh 5000000 10000 5 before=/tmp/before-binary after=build/release/database-clickhouse
#
# Environment: SERVICES_DIR (which set of test servers, as for scripts/services.sh), TRANSPORTS
# (default "http native native-lz4"; native closes the HTTP port in the connection fields so the
# service falls back to the native protocol), LIMIT0=1 to add rounds with limit 0 (the whole
# result in one chunk) over HTTP, each read twice: in turn with the others, and again right
# after, CHECK=0 to skip the output check, PARALLEL=N to have N readers of each kind read at
# once (the wall time is until the last has finished; rows/s and CPU are over all N).
#
# Per round every reader runs once, in turn (ClickHouse Native, ClickHouse JSONEachRow, then
# each variant over each transport), so a shared machine's load spreads over all of them;
# figures are medians over the rounds. For the service: its CPU seconds (user + system, from
# /proc/PID/stat) per million rows, and its peak resident memory above its idle level (the
# peak is reset before each load through /proc/PID/clear_refs). Before the timed rounds each
# variant's output over each transport is read once and checked: every row there, exactly one
# complete chunk, no error, and the same bytes from every variant and transport.
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-5000000}; limit=${2:-10000}; rounds=${3:-5}; parallel=${PARALLEL:-1}
shift $(( $# < 3 ? $# : 3 ))
variants=("$@")
[ ${#variants[@]} -eq 0 ] && variants=("after=build/release/database-clickhouse")
transports=(${TRANSPORTS:-http native native-lz4})

if ! bash scripts/services.sh status >/dev/null 2>&1; then
  echo "test servers are not running (bash scripts/services.sh start)" >&2
  exit 1
fi
env_value() { sed -n "s/^$1=//p" "${SERVICES_DIR:-/tmp/connector-services}/services.env"; }
CLICKHOUSE_HOST=$(env_value CLICKHOUSE_HOST)
CLICKHOUSE_HTTP_PORT=$(env_value CLICKHOUSE_HTTP_PORT)
CLICKHOUSE_TCP_PORT=$(env_value CLICKHOUSE_TCP_PORT)
ch="http://$CLICKHOUSE_HOST:$CLICKHOUSE_HTTP_PORT/"
chq() { curl -sS --fail "$ch" --data-binary "$1"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-load.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# One table per size, kept between runs: filling 50 million rows takes a while.
table="bench_load.mixed_$rows"
chq "CREATE DATABASE IF NOT EXISTS bench_load"
if [ "$(chq "EXISTS TABLE $table")" != 1 ] || [ "$(chq "SELECT count() FROM $table")" != "$rows" ]; then
  echo "filling $table ..."
  chq "DROP TABLE IF EXISTS $table"
  chq "CREATE TABLE $table (id UInt64, x Float64, s String, t DateTime, d Decimal(18, 4), ns Nullable(String), \
fs FixedString(4)) ENGINE = MergeTree ORDER BY id"
  chq "INSERT INTO $table SELECT number, number / 7, concat('name-', toString(number)), \
toDateTime(1700000000 + number), toDecimal64(number / 100, 4), if(number % 5 = 0, NULL, toString(number % 1000)), \
toFixedString(toString(number % 100), 4) FROM system.numbers LIMIT $rows"
  # One part, so that background merges do not run during the rounds.
  chq "OPTIMIZE TABLE $table FINAL"
fi
sql="SELECT * FROM $table"
# The check reads in key order: a plain SELECT may interleave parts and ranges differently on
# every read, so only an ordered one gives bytes to compare.
check_sql="$sql ORDER BY id"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kib() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
ticks_per_s=$(getconf CLK_TCK)

# Connection fields per transport.
fields() {
  local http_port=$CLICKHOUSE_HTTP_PORT params=""
  case $1 in
    http) ;;
    native) http_port=1 ;;
    native-lz4) http_port=1; params="?compress=lz4" ;;
    *) echo "unknown transport $1" >&2; exit 1 ;;
  esac
  printf '[{"name":"host","value":"%s"},{"name":"native-port","value":"%s"},{"name":"http-port","value":"%s"},' \
    "$CLICKHOUSE_HOST" "$CLICKHOUSE_TCP_PORT" "$http_port"
  printf '{"name":"database","value":"default"},{"name":"login","value":"default"},{"name":"dsn-parameters","value":"%s"}]' \
    "$params"
}
body_file() {  # transport limit [statement]
  local query=${3:-$sql}
  local f="$work/body-$1-$2-$(echo "$query" | md5sum | cut -c1-8).json"
  [ -f "$f" ] || printf '{"connect_fields":%s,"query_fields":[{"name":"sql","value":"%s"}],"limit":%s}' \
    "$(fields "$1")" "$query" "$2" >"$f"
  echo "$f"
}

declare -A port pid idle
for v in "${variants[@]}"; do
  name=${v%%=*}; binary=${v#*=}
  [ -x "$binary" ] || { echo "no binary at $binary" >&2; exit 1; }
  port[$name]=$(free_port)
  QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT=${port[$name]} QUORVANE_PLUGIN_CLICKHOUSE_LOG_PATH="$work/service-$name.log" \
    QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL= "$binary" --config "$work/missing.json" run >"$work/service-$name.out" 2>&1 &
  pid[$name]=$!
  pids+=("${pid[$name]}")
  for _ in $(seq 60); do curl -sf "http://127.0.0.1:${port[$name]}/api/v1/info" >/dev/null && break; sleep 0.5; done
done

load_url() { echo "http://127.0.0.1:${port[$1]}/api/v1/load-data"; }

# Warm up every path once, then check what each variant sends.
chq "$sql LIMIT 100000 FORMAT JSONEachRow" >/dev/null
expected_chunks=$(( limit > 0 ? rows / limit + 1 : 1 ))
reference=""
for v in "${variants[@]}"; do
  name=${v%%=*}
  for t in "${transports[@]}"; do
    curl -sS -o /dev/null -X POST --data-binary "@$(body_file "$t" "$limit")" "$(load_url "$name")"
    [ "${CHECK:-1}" = 0 ] && continue
    # Rows are counted by their opening braces (no value of the table holds one; each chunk
    # object adds one).
    digest=$(curl -sS -X POST --data-binary "@$(body_file "$t" "$limit" "$check_sql")" "$(load_url "$name")" | python3 -c '
import hashlib, sys
h = hashlib.md5(); braces = chunks = complete = 0
while True:
    b = sys.stdin.buffer.read(1 << 22)
    if not b: break
    h.update(b); braces += b.count(b"{"); chunks += b.count(b"\"error\":\"\""); complete += b.count(b"\"complete\":true")
print(h.hexdigest(), braces - chunks, chunks, complete)')
    read -r md5 got_rows got_chunks got_complete <<<"$digest"
    state=ok
    if [ "$got_rows" != "$rows" ] || [ "$got_chunks" != "$expected_chunks" ] || [ "$got_complete" != 1 ]; then state=MISMATCH; fi
    [ -z "$reference" ] && reference=$md5
    [ "$md5" != "$reference" ] && state="$state, DIFFERENT BYTES"
    echo "check $name/$t: rows $got_rows, chunks $got_chunks of $expected_chunks, complete $got_complete, md5 $md5: $state"
    [ "$state" = ok ] || exit 1
  done
done

declare -A wall cpu peak bytes
measure() {  # key pid url body_file|query; appends to wall/cpu/peak of key
  local key=$1 p=$2 url=$3 data=$4 c0 c1 t
  if [ -n "$p" ]; then
    echo 5 >"/proc/$p/clear_refs"
    c0=$(cpu_ticks "$p")
  fi
  if [ "$parallel" = 1 ]; then
    read -r t n < <(curl -sS -o /dev/null -w '%{time_total} %{size_download}\n' -X POST --data-binary "$data" "$url")
  else
    # Every reader at once, each its own curl; the wall time is until the last has finished.
    local t0 i readers=()
    t0=$(date +%s.%N)
    for i in $(seq "$parallel"); do
      curl -sS -o /dev/null -w '%{size_download}\n' -X POST --data-binary "$data" "$url" >"$work/size-$i" &
      readers+=($!)
    done
    wait "${readers[@]}"
    t=$(echo "$(date +%s.%N) - $t0" | bc -l)
    n=$(cat "$work/size-1")
  fi
  wall[$key]+="$t "
  bytes[$key]=$n
  if [ -n "$p" ]; then
    c1=$(cpu_ticks "$p")
    cpu[$key]+="$(echo "($c1 - $c0) / $ticks_per_s" | bc -l) "
    peak[$key]+="$(status_kib "$p" VmHWM) "
  fi
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
maximum() { tr ' ' '\n' | grep -v '^$' | sort -g | tail -1; }

for v in "${variants[@]}"; do idle[${v%%=*}]=$(status_kib "${pid[${v%%=*}]}" VmRSS); done
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
keys=("clickhouse Native" "clickhouse JSONEachRow")
for r in $(seq "$rounds"); do
  measure "clickhouse Native" "" "$ch" "$sql FORMAT Native"
  measure "clickhouse JSONEachRow" "" "$ch" "$sql FORMAT JSONEachRow"
  for v in "${variants[@]}"; do
    name=${v%%=*}
    for t in "${transports[@]}"; do
      key="$name $t"
      [ "$r" = 1 ] && keys+=("$key")
      measure "$key" "${pid[$name]}" "$(load_url "$name")" "@$(body_file "$t" "$limit")"
    done
    if [ "${LIMIT0:-0}" = 1 ]; then
      key="$name http limit 0"
      [ "$r" = 1 ] && keys+=("$key")
      measure "$key" "${pid[$name]}" "$(load_url "$name")" "@$(body_file http 0)"
      # The same load again at once: a limit of 0 holds the whole output, and a virtual machine
      # may take freed memory back from the guest within seconds and charge the next first touch
      # of it to the process (on ours 1 to 2 ms of CPU per MiB, against 0.1 ms while the
      # memory is still held). The load above, after the other readers, pays that; this one
      # mostly does not, so the two rows together tell the connector's work from the machine's.
      key="$name http limit 0 at once"
      [ "$r" = 1 ] && keys+=("$key")
      measure "$key" "${pid[$name]}" "$(load_url "$name")" "@$(body_file http 0)"
    fi
  done
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

json_s=$(echo "${wall["clickhouse JSONEachRow"]}" | median)
echo "rows $rows, limit $limit, $rounds rounds, $parallel reader(s) at once; load average at start $load_start, at end $load_end"
rows=$(( rows * parallel ))  # the figures below are over every reader's rows
printf '%-30s %9s %12s %14s %12s %11s %12s\n' "reader" "wall s" "rows/s" "vs JSONEachRow" "output MiB" "CPU s/Mrow" "peak RSS-idle MiB"
for key in "${keys[@]}"; do
  w=$(echo "${wall[$key]}" | median)
  line=$(printf '%-30s %9.3f %12.0f %13.2fx %12.1f' "$key" "$w" "$(echo "$rows / $w" | bc -l)" "$(echo "$json_s / $w" | bc -l)" \
    "$(echo "${bytes[$key]} / 1048576" | bc -l)")
  if [ -n "${cpu[$key]:-}" ]; then
    name=${key%% *}
    c=$(echo "${cpu[$key]}" | median)
    p=$(echo "${peak[$key]}" | maximum)
    line+=$(printf ' %11.3f %12.1f' "$(echo "$c * 1000000 / $rows" | bc -l)" "$(echo "($p - ${idle[$name]}) / 1024" | bc -l)")
  fi
  echo "$line"
done
for v in "${variants[@]}"; do echo "${v%%=*}: idle RSS $(( ${idle[${v%%=*}]} / 1024 )) MiB"; done
