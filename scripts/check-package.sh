#!/usr/bin/env bash
# Builds the Debian package and checks it as an operator would meet it: its control fields and
# files, lintian, the alert rules with promtool, then (as root) installs it on this machine,
# runs the installed program as the service user with the shipped configuration, verifies the
# unit, reinstalls over an edited configuration and purges it again. Starts no systemd service.
# Meant for throw-away machines such as CI: it refuses to touch an installed copy.
set -euo pipefail
cd "$(dirname "$0")/.."

pkg=database-clickhouse
config=/etc/quorvane/platform/plugins/database-clickhouse/config.json
unit=/lib/systemd/system/database-clickhouse.service
log_file=/var/log/database-clickhouse/database-clickhouse.log
rules=packaging/prometheus/database-clickhouse.rules.yml

failures=0
fail() {
  echo "check-package: FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() {  # what, got, want
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

start=$(date +%s)
mkdir -p build
if ! bash scripts/package.sh >build/package-build.log 2>&1; then
  cat build/package-build.log >&2
  echo "check-package: FAIL: scripts/package.sh" >&2
  exit 1
fi
deb=$(tail -n 1 build/package-build.log)
version=$(build/release/database-clickhouse version 2>/dev/null | sed -n 's/^Version: //p')
echo "check-package: built $deb in $(($(date +%s) - start)) s"

# Control fields.
expect_eq "file name" "$deb" "build/package/${pkg}_${version}_amd64.deb"
expect_eq Package "$(dpkg-deb -f "$deb" Package)" "$pkg"
expect_eq Version "$(dpkg-deb -f "$deb" Version)" "$version"
expect_eq Architecture "$(dpkg-deb -f "$deb" Architecture)" amd64
depends=$(dpkg-deb -f "$deb" Depends)
depends_names=" $(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | tr '\n' ' ')"
for wanted in tzdata adduser; do
  [[ "$depends_names" == *" $wanted "* ]] || fail "Depends lacks $wanted: $depends"
done
# Every shared library the program links must come from a package it depends on.
for soname in $(readelf -d build/release/database-clickhouse | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  owner=$(dpkg -S "*/x86_64-linux-gnu/$soname" 2>/dev/null | grep -v -- '-dev' | head -n 1 | cut -d: -f1)
  if [ -z "$owner" ]; then
    fail "no package holds $soname"
  elif [[ "$depends_names" != *" $owner "* ]]; then
    fail "Depends lacks $owner (for $soname): $depends"
  fi
done
expect_eq conffiles "$(dpkg-deb --info "$deb" conffiles)" "$config"

# Files: exactly these, each with its owner and mode.
want_files="-rw-r--r-- root/root ./etc/quorvane/platform/plugins/database-clickhouse/config.json
-rw-r--r-- root/root ./lib/systemd/system/database-clickhouse.service
-rwxr-xr-x root/root ./usr/bin/database-clickhouse
-rw-r--r-- root/root ./usr/share/database-clickhouse/prometheus/database-clickhouse.rules.yml
-rw-r--r-- root/root ./usr/share/doc/database-clickhouse/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/database-clickhouse/copyright
-rw-r--r-- root/root ./usr/share/man/man1/database-clickhouse.1.gz"
got_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort -k3)
expect_eq "package files" "$got_files" "$want_files"
bad_dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") {print $1, $2, $6}')
expect_eq "directories that are not root's with mode 0755" "$bad_dirs" ""

# Lintian: errors fail the check; warnings and notes are shown.
if ! lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2); then
  fail "lintian reports errors"
fi

# Alert rules: valid, and every alert fires and clears on its test series.
promtool check rules "$rules" || fail "promtool check rules"
promtool test rules packaging/prometheus/database-clickhouse.rules.test.yml || fail "promtool test rules"
# Every alert of the rules file has a test case.
for alert in $(sed -n 's/^ *- alert: //p' "$rules"); do
  grep -q "alertname: $alert\$" packaging/prometheus/database-clickhouse.rules.test.yml ||
    fail "no promtool test for $alert"
done

# The unit as shipped: the service's own termination limit is 30 s, systemd must wait longer.
unit_value() { dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$unit" | sed -n "s/^$1=//p"; }
expect_eq ExecStart "$(unit_value ExecStart)" "/usr/bin/database-clickhouse --config $config run"
stop_s=$(unit_value TimeoutStopSec | sed 's/s$//')
[ "${stop_s:-0}" -gt 30 ] 2>/dev/null || fail "TimeoutStopSec=$(unit_value TimeoutStopSec) does not exceed 30 s"
expect_eq Restart "$(unit_value Restart)" on-failure
expect_eq LogsDirectory "$(unit_value LogsDirectory)" database-clickhouse
expect_eq "shipped log path" "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$config" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["log"]["path"])')" "$log_file"

if [ "$(id -u)" -ne 0 ]; then
  if [ "${CI:-}" = true ]; then
    fail "not root: cannot install the package"
  else
    echo "check-package: not root, the installation is not checked"
  fi
  [ "$failures" -eq 0 ] || exit 1
  exit 0
fi

if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q ' installed'; then
  echo "check-package: $pkg is installed already; this check installs and purges it, so it stops here" >&2
  exit 1
fi
# On a machine where systemd runs, the maintainer scripts would start the service: a policy
# layer that forbids it (honoured by deb-systemd-invoke) stays in place while the check runs.
made_policy=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 0755 /usr/sbin/policy-rc.d
  made_policy=yes
fi
cleanup() {
  dpkg --purge "$pkg" >/dev/null 2>&1 || true
  if [ -n "$made_policy" ]; then rm -f /usr/sbin/policy-rc.d; fi
}
trap cleanup EXIT
# A purge keeps the system user; without it the installation below has to make it again.
if getent passwd "$pkg" >/dev/null; then
  deluser --system --quiet "$pkg" >/dev/null 2>&1
fi
if getent group "$pkg" >/dev/null; then
  delgroup --system --quiet "$pkg" >/dev/null 2>&1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$deb" >/dev/null || fail "apt-get install ./$deb"
expect_eq "installed version" "$(/usr/bin/database-clickhouse version 2>/dev/null)" "Version: $version"
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd "$pkg") || fail "no user $pkg"
[ "${uid:-0}" -gt 0 ] && [ "${uid:-1000}" -lt 1000 ] || fail "user $pkg is not a system user (uid ${uid:-none})"
expect_eq "user's shell" "${shell:-}" /usr/sbin/nologin
expect_eq "user's home" "${home:-}" /nonexistent
expect_eq "config owner and mode" "$(stat -c '%U:%G %a' "$config")" "root:$pkg 640"
# Without --config the program reads the shipped file: it names the log under /var/log.
expect_eq "log path read by default" "$(/usr/bin/database-clickhouse echo --format json 2>/dev/null |
  python3 -c 'import json,sys; t=sys.stdin.read(); print(json.loads(t[t.index("{"):])["log"]["path"])')" "$log_file"
# verify warns about unknown keys but still succeeds: any output is a failure.
verify_out=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify $unit"
expect_eq "systemd-analyze verify's remarks" "$verify_out" ""
# The sandbox, as systemd rates it: exposure 3.7 of 10 as shipped; above 5 fails.
systemd-analyze security --offline=yes --threshold=50 "$unit" >/dev/null ||
  fail "systemd-analyze security rates $unit above 5.0: $(systemd-analyze security --offline=yes "$unit" | tail -n 1)"
[ -L /etc/systemd/system/multi-user.target.wants/database-clickhouse.service ] || fail "the unit is not enabled"

# The installed program, as the service user with the shipped configuration (without
# discovery, on a free port): it serves, writes its log file and ends cleanly on SIGTERM.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setpriv --reuid="$pkg" --regid="$pkg" --init-groups \
  env QUORVANE_PLUGIN_CLICKHOUSE_DISCOVERY_URL= QUORVANE_PLUGIN_CLICKHOUSE_HTTP_PORT="$port" \
  /usr/bin/database-clickhouse --config "$config" run >/dev/null 2>&1 &
service_pid=$!
answer=000
for _ in $(seq 50); do
  answer=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/api/health-check" || true)
  [ "$answer" = 200 ] && break
  sleep 0.2
done
expect_eq "health check of the installed program" "$answer" 200
kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
expect_eq "exit status after SIGTERM" "$status" 0
expect_eq "log file owner" "$(stat -c %U "$log_file" 2>/dev/null)" "$pkg"
grep -q "running without discovery" "$log_file" 2>/dev/null || fail "$log_file lacks the start-up line"

# An operator's edit of the configuration survives a reinstall (it is a conffile).
sed -i 's/"lvl": 4/"lvl": 5/' "$config"
dpkg -i "$deb" >/dev/null || fail "dpkg -i over the installed package"
grep -q '"lvl": 5' "$config" || fail "reinstalling replaced the edited $config"
expect_eq "config owner and mode after reinstall" "$(stat -c '%U:%G %a' "$config")" "root:$pkg 640"

dpkg --purge "$pkg" >/dev/null || fail "dpkg --purge $pkg"
for gone in /usr/bin/database-clickhouse "$unit" "$config" /var/log/database-clickhouse \
            /etc/systemd/system/multi-user.target.wants/database-clickhouse.service; do
  [ ! -e "$gone" ] || fail "$gone is left after purge"
done

echo "check-package: $((($(date +%s) - start))) s in all"
if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: all checks passed"
