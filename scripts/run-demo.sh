#!/usr/bin/env bash
# Builds the service, starts a local demo ClickHouse with a small demo table, and runs the
# service in the foreground on its default port (Ctrl-C stops both).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
bash scripts/fetch-web-assets.sh
# The demo service talks to ClickHouse only (no broker without discovery).
export SERVICES_ONLY=clickhouse
bash scripts/services.sh start
trap 'bash scripts/services.sh stop' EXIT
# The file holds plain KEY=value lines (a value may contain blanks), so it is read, not sourced.
service_value() { sed -n "s/^$1=//p" /tmp/connector-services/services.env; }
CLICKHOUSE_TCP_PORT="$(service_value CLICKHOUSE_TCP_PORT)"
CLICKHOUSE_HTTP_PORT="$(service_value CLICKHOUSE_HTTP_PORT)"
if [ -f scripts/demo-data.sql ]; then
  clickhouse-client --host 127.0.0.1 --port "$CLICKHOUSE_TCP_PORT" --multiquery <scripts/demo-data.sql
fi

cmake --preset release >/dev/null
cmake --build --preset release
echo "demo ClickHouse: native 127.0.0.1:$CLICKHOUSE_TCP_PORT, http 127.0.0.1:$CLICKHOUSE_HTTP_PORT (user default, no password)"
./build/release/database-clickhouse --config "${CONFIG:-scripts/demo-config.json}" run
