# shellcheck shell=sh
# The scenarios' common part, sourced by init.sh (busybox sh, in the initramfs) and by
# wine-scenarios.sh (bash, chrooted in the host's root): the simulated speakerphone's
# start and stop, the checks of its summary lines, and the verdict lines. The caller sets
# NORMAL_ID and UPDATE_ID, and may set SIM_UHID (the simulator's path; else found on PATH),
# DATA (the images' folder; else /data) and SCENARIO_ROOT (where each scenario gets its
# folder; else /tmp).
NAME=""          # the scenario running
DIR=""           # its folder
ADAPTER_PID=""
LOOKER=""        # a background loop that looks at the devices while the tool runs
FAILS=""
RIG=""

fail() { FAILS="$FAILS; $*"; }
rig() { RIG="$RIG; $*"; }

# Starts the simulated device for a scenario: start_device NAME [orvane12-sim-uhid options]
start_device() {
    NAME=$1
    shift
    DIR=${SCENARIO_ROOT:-/tmp}/$NAME
    FAILS=""
    RIG=""
    mkdir -p $DIR/written
    dmesg -c > /dev/null
    "${SIM_UHID:-orvane12-sim-uhid}" --realtime --watch-opens /dev --dump $DIR/written "$@" > $DIR/device.log 2>&1 &
    ADAPTER_PID=$!
    i=0
    while ! grep -q '^READY' $DIR/device.log; do
        if ! kill -0 $ADAPTER_PID 2> /dev/null || [ $i -gt 300 ]; then
            rig "the simulated device did not come up: $(tr '\n' ' ' < $DIR/device.log)"
            kill -KILL $ADAPTER_PID 2> /dev/null
            wait $ADAPTER_PID
            return 1
        fi
        i=$((i + 1))
        sleep 0.1
    done
    echo "  [$NAME] $(grep '^READY' $DIR/device.log)"
}

# Stops it; its summary lines stay in $DIR/device.log.
stop_device() {
    kill -TERM $ADAPTER_PID 2> /dev/null
    wait $ADAPTER_PID
    local rc=$?
    sed "s/^/  [$NAME device] /" $DIR/device.log
    [ $rc -eq 0 ] || rig "the simulated device ended with status $rc"
    grep -q '^RIG-FAILURE' $DIR/device.log && rig "$(grep '^RIG-FAILURE' $DIR/device.log | tr '\n' ' ')"
    # uhid drops output reports it cannot queue: the device side did not keep up.
    if dmesg | grep -q 'queue is full'; then
        rig "uhid dropped output reports ($(dmesg | grep 'queue is full' | head -n 1 | tr -s ' ')): the simulated device did not read /dev/uhid fast enough; a fault of the test rig, not of the program"
    fi
    if grep '^INSTANCE' $DIR/device.log | grep -q 'input-failures=[1-9]'; then
        rig "the kernel refused input reports of the simulated device"
    fi
}

has() { grep -qF -- "$2" "$1"; }
expect() {
    # expect STEP 'json fragment'
    has $DIR/$1.json "$2" || fail "$1: expected $2 in $(cat $DIR/$1.json)"
}
expect_rc() {
    [ $RC -eq $1 ] || fail "$2: exit $RC, expected $1"
}

# One field of an INSTANCE or DEVICE line: field LINE KEY
field() { echo "$1" | sed -n "s/.* $2=\([^ ]*\).*/\1/p"; }
# The summary line of a device instance: instance LABEL NUMBER
instance() { grep "^INSTANCE label=$1 number=$2 " $DIR/device.log; }

# Nothing the host wrote was of the wrong length or report ID.
expect_clean_outputs() {
    if grep '^INSTANCE' $DIR/device.log | grep -q 'bad-outputs=[1-9]'; then
        fail "the device got output reports of a wrong length or report ID: $(grep 'bad-outputs=[1-9]' $DIR/device.log | tr '\n' ' ')"
    fi
}

verdict() {
    if [ -n "$RIG" ]; then
        echo "SCENARIO $1: RIG-FAILURE ${RIG#; }"
    elif [ -n "$FAILS" ]; then
        echo "SCENARIO $1: FAIL ${FAILS#; }"
    else
        echo "SCENARIO $1: PASS $2"
    fi
}

# What an update scenario checks once the update's run has ended (its output in $DIR/update.json,
# its exit code in RC).
verify_update() {
    if [ -n "$LOOKER" ]; then
        wait $LOOKER
        LOOKER=""
    fi
    expect_rc 0 update
    expect update '"result":0'
    expect update '"verified":true'
    expect update '"versions":{"FWUP":"1.04","UAMC":"1.04"}'
    stop_device
    expect_clean_outputs
    local products device
    products=$(grep '^INSTANCE label=main ' $DIR/device.log | sed -n 's/.* product=\([0-9a-f]*\) .*/\1/p' | tr '\n' ' ')
    [ "$products" = "$NORMAL_ID $UPDATE_ID $NORMAL_ID " ] || fail "device instances by product ID: '$products', expected normal, update, normal"
    device=$(grep '^DEVICE label=main ' $DIR/device.log)
    [ "$(field "$device" mode-switches)" = 2 ] || fail "mode switches: $device"
    [ "$(field "$device" framing-errors)" = 0 ] || fail "framing errors: $device"
    [ "$(field "$device" rejections)" = 0 ] || fail "requests the device rejected: $device"
    for c in uamc fwup; do
        cmp -s $DIR/written/$c.bin "${DATA:-/data}/$c.bin" || fail "the device's $c component differs from the image's"
    done
    UPDATE_DETAILS="exit 0, result 0, verified, versions 1.04; device instances $products; $(grep '^WRITTEN label=main' $DIR/device.log | cut -d' ' -f3-) bytes taken, each byte equal to the image's"
}