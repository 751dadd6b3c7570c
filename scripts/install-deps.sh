#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Idempotent: packages already present are left alone; safe to run twice.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libssl-dev librabbitmq-dev libyaml-cpp-dev libtomlplusplus-dev libcli11-dev
  zlib1g-dev liblz4-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libclang-rt-14-dev
  clickhouse-server clickhouse-client rabbitmq-server
  curl ca-certificates tzdata procps iproute2 python3 wrk
  nginx  # only the HTTP benchmark's yardstick (bench/http/compare.sh); never started as a service
  prometheus  # only for promtool, which checks the /metrics_v2 exposition and the alert rules; never started
  dpkg-dev file lintian systemd man-db  # the Debian package: dpkg-shlibdeps (CPack), lintian, systemd-analyze verify
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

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
