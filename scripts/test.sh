#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# unit tests, integration tests against the real ClickHouse and RabbitMQ that it starts (and
# stops again), end-to-end tests of the built binary, then the Debian package
# (scripts/check-package.sh).
#
# Under CI=true it also fails on compiler warnings, and builds the tsan preset and runs every
# test again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=false
[ "${CI:-}" = true ] && ci=true

# A full disk otherwise shows up minutes later as a compiler that cannot write its temporary
# file. The debug tree takes about 4.5 GiB, the tsan tree 2.5 GiB, the package build and ccache's
# growth the rest.
need_gib=6
$ci && need_gib=10
for dir in "$PWD" "${TMPDIR:-/tmp}"; do
  free_kib=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt $((need_gib * 1024 * 1024)) ]; then
    echo "test.sh: $dir has $((free_kib / 1024 / 1024)) GiB free; the build and tests need about $need_gib GiB" >&2
    exit 1
  fi
done

bash scripts/install-deps.sh test
bash scripts/fetch-web-assets.sh
bash scripts/format.sh --check
trap 'bash scripts/services.sh stop' EXIT
bash scripts/services.sh start

# ccache keys on paths relative to the checkout, so a fresh clone in another folder (as CI
# makes) reuses what an earlier build compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

werror=OFF
$ci && werror=ON
cmake --preset debug -DCONNECTOR_WERROR="$werror" >/dev/null
cmake --build --preset debug

# The package's release build runs beside the tests at the lowest priority: the tests mostly
# wait on the servers and on timers, and it takes the processor time they leave idle.
mkdir -p build
nice -n 19 bash scripts/package.sh >build/package-early.log 2>&1 &
package_build=$!
tests_status=0
ctest --preset debug "$@" || tests_status=$?
package_status=0
wait "$package_build" || package_status=$?
[ "$tests_status" -eq 0 ] || exit "$tests_status"
if [ "$package_status" -ne 0 ]; then
  cat build/package-early.log >&2
  exit "$package_status"
fi

# The Debian package, built from the release tree and installed on this machine (as root).
bash scripts/check-package.sh

if $ci; then
  # The same suite once more under ThreadSanitizer (and -Werror): it races what AddressSanitizer
  # cannot see. TSAN_TESTS, a ctest regex, narrows it when a run must be shorter.
  cmake --preset tsan -DCONNECTOR_WERROR=ON >/dev/null
  cmake --build --preset tsan
  ctest --preset tsan ${TSAN_TESTS:+-R "$TSAN_TESTS"}
fi
