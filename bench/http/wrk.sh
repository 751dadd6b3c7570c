#!/usr/bin/env bash
# Requests per second of GET /api/health-check on a running service with keep-alive
# connections (wrk keeps its connections open). Start the service first, e.g. with
# scripts/run-demo.sh, then: bench/http/wrk.sh [base-url] [connections] [seconds]
set -euo pipefail
url="${1:-http://127.0.0.1:6051}"
connections="${2:-16}"
seconds="${3:-10}"
command -v wrk >/dev/null || { echo "wrk is not installed (scripts/install-deps.sh)" >&2; exit 1; }
wrk --latency -t 2 -c "$connections" -d "${seconds}s" "$url/api/health-check"
