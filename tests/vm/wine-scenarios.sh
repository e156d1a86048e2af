#!/bin/bash
# The scenarios of run-vm-wine.sh's machine, run chrooted in the host's root (see
# init-wine.sh): the simulated speakerphone on uhid, systemd-udevd, and the Windows build's
# orvane12-cli.exe under Wine, which reaches the device through winebus.sys, hid.dll and
# SetupAPI. Prints "TIME <what>: <seconds> s" for where the time goes and one line
# "SCENARIO <name>: PASS|FAIL|RIG-FAILURE <details>" per scenario.
#   wine-scenarios.sh CONFIG   (written by run-vm-wine.sh)
set -u
# shellcheck source=/dev/null
. "$1"
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
export HOME=/root LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$PREFIX" WINEDEBUG
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
SIM_UHID="$UHID"
# The scenarios' folders, on the machine's own tmpfs: nothing of the host's /tmp in them.
SCENARIO_ROOT=/run/orvane12-scenarios
mkdir -p "$SCENARIO_ROOT"
# shellcheck source=scenario-lib.sh
. "$(dirname "$SCENARIOS")/scenario-lib.sh"

# Seconds an orvane12-cli.exe run may take before it counts as hung: Wine under TCG is slow.
CLI_LIMIT=300

now() { cut -d' ' -f1 /proc/uptime; }
took() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# A file of the machine as the Windows program names it: Wine's drive Z: is the root.
winpath() { echo "Z:${1//\//\\}"; }

# Runs the tool: cli STEP ARGS...; sets RC, output in $DIR/STEP.json.
cli() {
    local step=$1
    shift
    local start
    start=$(now)
    timeout -s KILL $CLI_LIMIT wine "$CLI_EXE" --json "$@" > "$DIR/$step.json" 2> "$DIR/$step.err"
    RC=$?
    echo "  [$NAME] orvane12-cli.exe --json $* -> exit $RC: $(cat "$DIR/$step.json")"
    # Wine's own complaint about a missing 32-bit Wine is no output of the tool.
    grep -v -e 'wine32 is missing' -e 'multiarch needs' -e 'dpkg --add-architecture' \
        -e 'apt-get install wine32' "$DIR/$step.err" | sed "s/^/  [$NAME] stderr: /"
    echo "TIME $NAME $step: $(took "$start" "$(now)") s"
    [ $RC -eq 137 ] && fail "orvane12-cli.exe $step hung: killed after $CLI_LIMIT s"
    return 0
}

echo "VM: scenarios uptime=$(now)"
t=$(now)
mkdir -p /run/udev /run/lock
chmod 1777 /run/lock
# winebus.sys learns of hidraw nodes that come and go from udev's monitor, which only
# udevd feeds; without it the restarts of an update would go unseen.
if ! /lib/systemd/systemd-udevd --daemon 2> "$SCENARIO_ROOT/udevd.err"; then
    echo "RIG-FAILURE systemd-udevd did not start: $(tr '\n' ' ' < "$SCENARIO_ROOT/udevd.err")"
fi
echo "TIME udevd start: $(took "$t" "$(now)") s"

# Wine's server stays for the whole run (-p), and with it services.exe and winebus.sys,
# which each run of the tool then finds started.
t=$(now)
wineserver -p
if ! wine wineboot.exe > "$SCENARIO_ROOT/wineboot.log" 2>&1; then
    echo "RIG-FAILURE wineboot failed: $(tail -n 5 "$SCENARIO_ROOT/wineboot.log" | tr '\n' ' ')"
fi
echo "TIME Wine start: $(took "$t" "$(now)") s"

# --- list, versions, command: the device in normal mode, found and read through Wine's
# HID stack. It plugs in once Wine runs, so winebus finds it through udev's monitor.
if start_device main; then
    cli list list
    expect_rc 0 list
    expect list '"backend":"hidclass"'
    expect list '"hotplug":"events"'
    expect list '"mode":"normal","node":"\\\\?\\hid#vid_'
    expect list "&pid_$NORMAL_ID&"
    expect list "\"productId\":$((0x$NORMAL_ID))}],"
    [ "$(grep -o '"node"' "$DIR/list.json" | wc -l)" = 1 ] || fail "list: expected one speakerphone in $(cat "$DIR/list.json")"
    LOCATION=$(sed -n 's/.*"path":"\([^"]*\)".*/\1/p' "$DIR/list.json")
    verdict list "mode normal through Wine's HID class driver (hid.dll, SetupAPI), hotplug by device notifications, product $NORMAL_ID, location '${LOCATION}'"
    FAILS=""
    cli versions versions
    expect_rc 0 versions
    expect versions '"versions":{"AGPF":"100","FQI":"100","FWUP":"1.03","TIPA":"100","UAMC":"1.03"}'
    verdict versions "TIPA 100, UAMC 1.03, FWUP 1.03, FQI 100, AGPF 100"
    FAILS=""
    cli command command 11
    expect_rc 0 command
    expect command '"command":11,"params":"0000000030313030'
    expect command '"result":0'
    verdict command "command 11: result 0, parameter record from the device"
    FAILS=""
    stop_device
    expect_clean_outputs
    i1=$(instance main 1)
    [ "$(field "$i1" outputs)" -ge 5 ] && [ "$(field "$i1" inputs)" -ge 5 ] ||
        fail "the queries did not reach the device through uhid: $i1"
    verdict queries "$(field "$i1" outputs) output and $(field "$i1" inputs) input reports through uhid, none malformed"
else
    for s in list versions command queries; do verdict $s ""; done
fi

# --- update: the whole update, with the switch to update mode (a new device under the
# update product ID, which winebus learns of from udev and Wine announces to the tool's
# device notifications) and back, byte for byte.
if start_device update; then
    cli update -v update --image "$(winpath "$DATA/image.bin")"
    verify_update
    verdict update "$UPDATE_DETAILS"
else
    verdict update ""
fi

# --- vanish: the device leaves in the middle of the first component's blocks. Wine's
# class driver fails the reads and writes pending on the removed device, and the update
# ends with ERR_STOPPED, its process with it.
if start_device vanish --fault vanish=100; then
    cli update update --image "$(winpath "$DATA/image.bin")"
    expect_rc 4 update
    expect update '"name":"ERR_STOPPED","result":-11,"updated":false'
    left=$(busybox pgrep -f 'orvane12-cli[.]exe')
    [ -z "$left" ] || fail "orvane12-cli.exe still runs: $left"
    stop_device
    expect_clean_outputs
    i2=$(instance main 2)
    [ "$(field "$i2" product)" = "$UPDATE_ID" ] && [ "$(field "$i2" destroyed)" = 1 ] ||
        fail "the device did not vanish in update mode: $i2"
    written=$(grep '^WRITTEN label=main' "$DIR/device.log" | cut -d' ' -f3-)
    [ -z "$written" ] || fail "a component was completed before the device vanished: $written"
    verdict vanish "exit 4 with result -11; the device vanished after $(field "$i2" outputs) reports in update mode; the process ended"
else
    verdict vanish ""
fi

wineserver -k
[ "$WINEDEBUG" = -all ] || { echo "---- Wine's traces"; cat "$SCENARIO_ROOT/wineboot.log"; }
echo "TIME scenarios end: uptime $(now) s"
