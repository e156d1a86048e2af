#!/usr/bin/env bash
# The fleet role against this machine (connection: local), with the Debian package this
# build makes and the simulated speakerphone keeping its firmware in a file between runs:
#   test_ansible.sh SOURCE-DIR BUILD-DIR
# 1. a first run installs the package and updates the speakerphone: changed;
# 2. a second run finds it current: nothing changed, no update started;
# 3. a speakerphone that vanishes while it is written (a simulator fault) fails the host with
#    the tool's message.
# The package is removed again at the end. Exits 77 (skipped) where the package is installed
# already: the machine would not be left as it was found.
set -euo pipefail
source_dir="$1"
build="$2"
tmp="$(mktemp -d /tmp/orvane12-ansible-test-XXXXXX)"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
installed() { dpkg-query -W -f='${Status}' orvane12-updater 2>/dev/null | grep -q ' installed$'; }

if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL: this test installs the package with apt and needs root (CI runs as root)."
  echo "      Run the other tests with: ctest -LE 'package|ansible'"
  exit 1
fi
command -v ansible-playbook >/dev/null || { echo "FAIL: no ansible-playbook (scripts/lib.sh: ANSIBLE_PACKAGES)"; exit 1; }
# One test at a time installs this package on the machine, whichever build tree it runs
# from (tests/package too).
exec 9>/tmp/orvane12-system-package.lock
flock -w 900 9 || { echo "FAIL: the machine's package lock was not free within 15 minutes"; exit 1; }
if installed; then
  echo "SKIP: orvane12-updater is installed on this machine; this test would remove it"
  exit 77
fi

cleanup() {
  if dpkg-query -W orvane12-updater >/dev/null 2>&1; then
    dpkg -P orvane12-updater >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; echo "FAIL: dpkg -P"; }
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb="$(ls "$tmp"/out/orvane12-updater_*.deb)"

# The tool's locks and journal records stay in the test's folder.
mkdir -m 0700 "$tmp/locks"
cat >"$tmp/inventory" <<INVENTORY
[orvane12_speakerphones]
localhost ansible_connection=local ansible_python_interpreter=/usr/bin/python3
INVENTORY
# run NAME STATE-FILE [FAULT]: the playbook with the simulated speakerphone; its output in
# $tmp/NAME.log, its exit code in $rc.
run() {
  local name="$1" state="$2" fault="${3:-}"
  local options="\"--simulate\", \"--sim-state\", \"$state\""
  [ -n "$fault" ] && options+=", \"--sim-fault\", \"$fault\""
  cat >"$tmp/$name.json" <<VARS
{
  "ansible_become": false,
  "orvane12_updater_deb": "$deb",
  "orvane12_updater_deb_dir": "$tmp/deb",
  "orvane12_updater_cli_options": [$options],
  "orvane12_updater_environment": {
    "ORVANE12_TEST_TIMINGS": "1",
    "ORVANE12_LOCK_DIR": "$tmp/locks",
    "ORVANE12_JOURNAL_SOCKET": "$tmp/no-journal"
  }
}
VARS
  rc=0
  (cd "$tmp" && ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCAL_TEMP="$tmp/ansible" \
    ANSIBLE_REMOTE_TEMP="$tmp/ansible" ANSIBLE_HOME="$tmp/ansible-home" \
    ansible-playbook -i "$tmp/inventory" "$source_dir/deploy/ansible/site.yml" \
    -e "@$tmp/$name.json" >"$tmp/$name.log" 2>&1) || rc=$?
  echo "---- $name (exit $rc)"
  cat "$tmp/$name.log"
}
recap() { grep -E '^localhost +:' "$tmp/$1.log" | tr -s ' ' || true; }
# The outcome of the task named $2 in run $1: changed, ok, skipping or fatal.
task_outcome() {
  awk -v task="TASK [orvane12_updater : $2]" '
    index($0, task) == 1 { found = 1; next }
    found && /^(changed|ok|skipping|fatal):/ { sub(/:.*/, ""); print; exit }' "$tmp/$1.log"
}

run first "$tmp/speakerphone.state"
[ "$rc" -eq 0 ] || fail "the first run ended with $rc"
[ "$(task_outcome first 'Install the package')" = changed ] || fail "the first run did not install the package"
[ "$(task_outcome first 'Update the speakerphones that need it')" = changed ] ||
  fail "the first run did not update the speakerphone"
installed || fail "the package is not installed after the first run"
grep -qx 'UAMC=1.04' "$tmp/speakerphone.state" && grep -qx 'FWUP=1.04' "$tmp/speakerphone.state" ||
  fail "the simulated speakerphone does not run 1.04: $(cat "$tmp/speakerphone.state" 2>/dev/null)"

run second "$tmp/speakerphone.state"
[ "$rc" -eq 0 ] || fail "the second run ended with $rc"
recap second | grep -q ' changed=0 ' || fail "the second run changed something: $(recap second)"
[ "$(task_outcome second 'Update the speakerphones that need it')" = skipping ] ||
  fail "the second run started an update"

run failing "$tmp/failing.state" vanish
[ "$rc" -ne 0 ] || fail "the failing speakerphone did not fail the play"
recap failing | grep -q ' failed=1 ' || fail "the host did not fail: $(recap failing)"
[ "$(task_outcome failing 'Fail where an update failed')" = fatal ] || fail "not failed by the update's failure"
grep -A3 'TASK \[orvane12_updater : Fail where an update failed\]' "$tmp/failing.log" |
  grep -q 'virtual-1: Failed to update firmware (ERR_' || fail "the host's failure does not say the tool's message"

if [ $status -eq 0 ]; then echo "ok"; fi
exit $status
