#!/usr/bin/env bash
# Builds the release binary and the Debian package of the service:
# build/package/database-clickhouse_<version>_amd64.deb (packaging/ says what it holds).
set -euo pipefail
cd "$(dirname "$0")/.."

# The API page's files are compiled into the binary.
bash scripts/fetch-web-assets.sh

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The changelog's date: the last commit's, so that the same commit gives the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH="$epoch"
fi

cmake --preset release >/dev/null
cmake --build --preset release

version=$(build/release/database-clickhouse version 2>/dev/null | sed -n 's/^Version: //p')
if [ -z "$version" ]; then
  echo "package: the release binary printed no version" >&2
  exit 1
fi

mkdir -p build/package
rm -f build/package/database-clickhouse_*.deb
if ! (cd build/release && cpack -G DEB -B "$PWD/../package") >build/package/cpack.log 2>&1; then
  cat build/package/cpack.log >&2
  exit 1
fi
deb="build/package/database-clickhouse_${version}_amd64.deb"
# CPack takes the version from CONNECTORS.json at configure time; the binary's own answer
# names the file, so a mismatch shows here rather than on a host.
if [ ! -f "$deb" ]; then
  echo "package: no $deb; CPack wrote: $(ls build/package/*.deb 2>/dev/null)" >&2
  exit 1
fi
echo "$deb"
