#!/usr/bin/env bash
# Streaming speed and memory of POST /api/v1/load-data against ClickHouse's own JSONEachRow
# output: starts the test servers when they are not running, builds the benchmark and runs it.
#   bench/load-data/run.sh [rows=5000000] [limit=10000] [rounds=3]
set -euo pipefail
cd "$(dirname "$0")/../.."
started=0
if ! bash scripts/services.sh status >/dev/null 2>&1; then
  bash scripts/services.sh start >/dev/null </dev/null
  started=1
fi
trap '[[ $started == 1 ]] && bash scripts/services.sh stop >/dev/null 2>&1 || true' EXIT
cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_load_data
build/bench/bench/load-data/bench_load_data "${1:-5000000}" "${2:-10000}" "${3:-3}"
