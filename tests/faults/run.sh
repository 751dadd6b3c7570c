#!/usr/bin/env bash
# The fault harness: hostile and unlucky conditions against the release binary and a real
# ClickHouse. Each script asserts its outcome; this runs them in turn and stops at the first
# failure. Not part of the quick suite: the full run takes about an hour.
#
#   tests/faults/run.sh quick   # small counts, a few minutes
#   tests/faults/run.sh full    # the figures the service is held to (50 SIGTERM trials per
#                               # transport, 10,000 idle + 1,100 slowloris clients, 30-minute soak)
set -euo pipefail
cd "$(dirname "$0")/../.."
mode="${1:-quick}"
bash scripts/services.sh start >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target database-clickhouse >/dev/null
cd tests/faults
if [ "$mode" = full ]; then
  python3 disconnect_storm.py --count 200
  python3 sigterm_streams.py --trials 50
  python3 connection_floods.py --idle 10000 --slow 1100
  python3 silent_hosts.py
  python3 clickhouse_outage.py
  python3 soak.py --minutes 30 --concurrency 50
else
  python3 disconnect_storm.py --count 30
  python3 sigterm_streams.py --trials 3
  python3 connection_floods.py --idle 1500 --slow 300 --seconds 5
  python3 silent_hosts.py
  python3 clickhouse_outage.py --streams 3
  python3 soak.py --minutes 3 --concurrency 20 --every 10
fi
echo "faults: all passed ($mode)"
