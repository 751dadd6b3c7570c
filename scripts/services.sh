#!/usr/bin/env bash
# Starts (or stops) the real servers the tests talk to: a ClickHouse server and a RabbitMQ
# broker, on loopback high ports, with temporary data directories. When both answer, their
# addresses are written to $SERVICES_DIR/services.env, which the tests read.
#
#   scripts/services.sh start|stop|status
#   scripts/services.sh rabbitmq-outage <seconds>
#
# rabbitmq-outage makes the broker unreachable for a while, as a stopped broker is: it drops
# every client connection and refuses new ones, then listens again. Exchanges and queues stay,
# so a test's own queue keeps what arrives once the service is back. The listeners are resumed
# on every way out, also when the script is interrupted.
#
# SERVICES_DIR and the port variables below give a second, private set (the fault scripts kill
# and stop their own ClickHouse); SERVICES_ONLY=clickhouse leaves the broker out of it.
set -euo pipefail

SERVICES_DIR="${SERVICES_DIR:-/tmp/connector-services}"
CH_HTTP_PORT="${CH_HTTP_PORT:-18123}"
CH_TCP_PORT="${CH_TCP_PORT:-19000}"
RMQ_PORT="${RMQ_PORT:-15673}"
RMQ_DIST_PORT=$((RMQ_PORT + 20000))
ENV_FILE="$SERVICES_DIR/services.env"

ch_dir="$SERVICES_DIR/clickhouse"
rmq_dir="$SERVICES_DIR/rabbitmq"

wait_for() {  # <what> <seconds> <command...>
  local what=$1 limit=$2; shift 2
  local i
  for ((i = 0; i < limit * 5; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  echo "services: $what did not answer within ${limit}s" >&2
  return 1
}

start_clickhouse() {
  if curl -sf "http://127.0.0.1:$CH_HTTP_PORT/ping" >/dev/null 2>&1; then return 0; fi
  rm -rf "$ch_dir"
  mkdir -p "$ch_dir/data" "$ch_dir/tmp" "$ch_dir/log" "$ch_dir/user_files" "$ch_dir/format_schemas"
  cat >"$ch_dir/users.xml" <<XML
<?xml version="1.0"?>
<yandex>
  <profiles>
    <default>
      <max_memory_usage>10000000000</max_memory_usage>
      <load_balancing>random</load_balancing>
      <log_queries>1</log_queries>
    </default>
    <!-- The usual profile of reporting logins: no statement that writes, no setting changed. -->
    <readonly>
      <max_memory_usage>10000000000</max_memory_usage>
      <log_queries>1</log_queries>
      <readonly>1</readonly>
    </readonly>
  </profiles>
  <users>
    <default>
      <password></password>
      <networks><ip>::1</ip><ip>127.0.0.1</ip></networks>
      <profile>default</profile>
      <quota>default</quota>
    </default>
    <tester>
      <password>secret pass</password>
      <networks><ip>::1</ip><ip>127.0.0.1</ip></networks>
      <profile>default</profile>
      <quota>default</quota>
    </tester>
    <reader>
      <password>reader pass</password>
      <networks><ip>::1</ip><ip>127.0.0.1</ip></networks>
      <profile>readonly</profile>
      <quota>default</quota>
    </reader>
  </users>
  <quotas><default><interval><duration>3600</duration><queries>0</queries><errors>0</errors>
    <result_rows>0</result_rows><read_rows>0</read_rows><execution_time>0</execution_time></interval></default></quotas>
</yandex>
XML
  cat >"$ch_dir/config.xml" <<XML
<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><log>$ch_dir/log/server.log</log><errorlog>$ch_dir/log/error.log</errorlog><console>0</console></logger>
  <http_port>$CH_HTTP_PORT</http_port>
  <tcp_port>$CH_TCP_PORT</tcp_port>
  <listen_host>127.0.0.1</listen_host>
  <max_connections>512</max_connections>
  <keep_alive_timeout>10</keep_alive_timeout>
  <max_concurrent_queries>200</max_concurrent_queries>
  <path>$ch_dir/data/</path>
  <tmp_path>$ch_dir/tmp/</tmp_path>
  <user_files_path>$ch_dir/user_files/</user_files_path>
  <format_schema_path>$ch_dir/format_schemas/</format_schema_path>
  <users_config>$ch_dir/users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <timezone>UTC</timezone>
  <mark_cache_size>536870912</mark_cache_size>
  <query_log><database>system</database><table>query_log</table><flush_interval_milliseconds>500</flush_interval_milliseconds></query_log>
</yandex>
XML
  (cd "$ch_dir" && nohup clickhouse-server --config-file="$ch_dir/config.xml" >"$ch_dir/log/stdout.log" 2>&1 &
   echo $! >"$ch_dir/pid")
  wait_for ClickHouse 60 curl -sf "http://127.0.0.1:$CH_HTTP_PORT/ping"
}

start_rabbitmq() {
  if [ -f "$rmq_dir/pid" ] && kill -0 "$(cat "$rmq_dir/pid" 2>/dev/null)" 2>/dev/null; then return 0; fi
  rm -rf "$rmq_dir"
  mkdir -p "$rmq_dir/mnesia" "$rmq_dir/log"
  if [ "$(id -u)" -eq 0 ] && id rabbitmq >/dev/null 2>&1; then chown -R rabbitmq:rabbitmq "$rmq_dir"; fi
  (RABBITMQ_NODENAME="connector-test@localhost" RABBITMQ_NODE_IP_ADDRESS=127.0.0.1 \
   RABBITMQ_NODE_PORT="$RMQ_PORT" RABBITMQ_DIST_PORT="$RMQ_DIST_PORT" \
   RABBITMQ_MNESIA_BASE="$rmq_dir/mnesia" RABBITMQ_LOG_BASE="$rmq_dir/log" \
   RABBITMQ_FEATURE_FLAGS_FILE="$rmq_dir/feature_flags" RABBITMQ_ENABLED_PLUGINS_FILE="$rmq_dir/enabled_plugins" \
   RABBITMQ_PID_FILE="$rmq_dir/pid" nohup rabbitmq-server >"$rmq_dir/log/stdout.log" 2>&1 &)
  # The broker accepts AMQP once its port is open.
  wait_for RabbitMQ 90 bash -c "exec 3<>/dev/tcp/127.0.0.1/$RMQ_PORT"
}

stop_all() {
  local pids=() f
  for f in "$ch_dir/pid" "$rmq_dir/pid"; do
    if [ -f "$f" ]; then pids+=("$(cat "$f")"); fi
  done
  pids+=($(pgrep -f "clickhouse-server --config-file=$ch_dir/config.xml" 2>/dev/null || true))
  if ((${#pids[@]})); then kill "${pids[@]}" 2>/dev/null || true; fi
  [ "${SERVICES_ONLY:-}" = clickhouse ] || pkill -f "connector-test@localhost" 2>/dev/null || true
  # Wait until the servers are really gone: a start right after would otherwise find the old
  # ClickHouse still answering while it shuts down, keep it, and lose it a moment later.
  local i p alive
  for ((i = 0; i < 150; i++)); do
    alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.2
  done
  rm -f "$ENV_FILE"
}

RMQ_NODE="connector-test@localhost"
rabbitmq_outage() {  # <seconds>
  local secs=${1:?seconds}
  trap 'rabbitmqctl -q -n "$RMQ_NODE" resume_listeners >/dev/null 2>&1 || true' EXIT
  trap 'exit 1' TERM INT HUP
  rabbitmqctl -q -n "$RMQ_NODE" suspend_listeners
  rabbitmqctl -q -n "$RMQ_NODE" close_all_connections "broker outage for tests" >/dev/null
  sleep "$secs"
}

case "${1:-}" in
  start)
    mkdir -p "$SERVICES_DIR"
    start_clickhouse
    [ "${SERVICES_ONLY:-}" = clickhouse ] || start_rabbitmq
    cat >"$ENV_FILE" <<ENV
CLICKHOUSE_HOST=127.0.0.1
CLICKHOUSE_HTTP_PORT=$CH_HTTP_PORT
CLICKHOUSE_TCP_PORT=$CH_TCP_PORT
CLICKHOUSE_USER=default
CLICKHOUSE_PASSWORD=
CLICKHOUSE_PASSWORD_USER=tester
CLICKHOUSE_PASSWORD_USER_PASSWORD=secret pass
CLICKHOUSE_READONLY_USER=reader
CLICKHOUSE_READONLY_USER_PASSWORD=reader pass
RABBITMQ_HOST=127.0.0.1
RABBITMQ_PORT=$RMQ_PORT
RABBITMQ_USER=guest
RABBITMQ_PASSWORD=guest
ENV
    echo "services: ClickHouse http=$CH_HTTP_PORT tcp=$CH_TCP_PORT, RabbitMQ amqp=$RMQ_PORT; env in $ENV_FILE"
    ;;
  stop) stop_all ;;
  status) cat "$ENV_FILE" 2>/dev/null || { echo "services: not running"; exit 1; } ;;
  rabbitmq-outage) rabbitmq_outage "${2:-}" ;;
  *) echo "usage: $0 start|stop|status|rabbitmq-outage <seconds>" >&2; exit 1 ;;
esac
