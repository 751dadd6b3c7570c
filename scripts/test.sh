#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# unit tests, integration tests against the real ClickHouse and RabbitMQ that it starts (and
# stops again), end-to-end tests of the built binary, then the Debian package
# (scripts/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/fetch-web-assets.sh
trap 'bash scripts/services.sh stop' EXIT
bash scripts/services.sh start

# ccache keys on paths relative to the checkout, so a fresh clone in another folder (as CI
# makes) reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake --preset debug >/dev/null
cmake --build --preset debug
ctest --preset debug "$@"

# The Debian package, built from the release tree and installed on this machine (as root).
bash scripts/check-package.sh
