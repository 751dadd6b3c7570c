#!/usr/bin/env bash
# Installs the Debian packages of one purpose, or of all of them (the default):
#
#   scripts/install-deps.sh run    build the service and run the demo (scripts/run-demo.sh)
#   scripts/install-deps.sh test   run, and what the tests need (scripts/test.sh)
#   scripts/install-deps.sh bench  run, and what the benchmarks need
#   scripts/install-deps.sh [all]  every package
#
# Idempotent: packages already present are left alone; safe to run twice.
set -euo pipefail

# Build and run.
run_packages=(
  build-essential g++ cmake ninja-build pkg-config git
  lld  # links faster than the default linker (the build falls back to that one without it)
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libssl-dev librabbitmq-dev libyaml-cpp-dev libtomlplusplus-dev libcli11-dev
  zlib1g-dev liblz4-dev
  clickhouse-server clickhouse-client
  curl ca-certificates tzdata procps
)

# The tests.
test_packages=(
  libgtest-dev libgmock-dev googletest
  ccache  # rebuilds after a change; a one-off build such as the demo's gains nothing from it
  libclang-rt-14-dev  # the fuzz preset's libFuzzer runtime
  rabbitmq-server iproute2 python3
  clang-format  # scripts/format.sh --check
  prometheus  # only for promtool, which checks the /metrics_v2 exposition and the alert rules; never started
  dpkg-dev file lintian systemd man-db  # the Debian package: dpkg-shlibdeps (CPack), lintian, systemd-analyze verify
  chromium
)

# The benchmarks.
bench_packages=(
  libbenchmark-dev wrk
  nginx  # only the HTTP benchmark's yardstick (bench/http/compare.sh); never started as a service
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${run_packages[@]}" "${bench_packages[@]}") ;;
  all) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh [run|test|bench|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The API page's files come from the npm registry (scripts/fetch-web-assets.sh). A machine that
# has Node.js and npm from elsewhere keeps them; one without npm gets Debian's.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # The packaged servers must not start system-wide instances: our scripts run their own.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "install-deps: all packages present"
