#!/bin/busybox sh
# The virtual machine's init: loads the HID modules, then runs each scenario against the
# simulated speakerphone on uhid, through the kernel's hidraw, as a user would run
# orvane12-cli. Prints one line "SCENARIO <name>: PASS|FAIL|RIG-FAILURE <details>" per
# scenario and "VM: done" at the end, then powers off.
/bin/busybox --install -s /bin
export PATH=/bin
export LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu

finish() {
    echo "VM: done"
    sync
    poweroff -f
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tmpfs tmpfs /tmp
if ! mount -t devtmpfs devtmpfs /dev; then
    echo "RIG-FAILURE cannot mount devtmpfs on /dev"
    finish
fi
echo
echo "VM: start kernel=$(uname -r) cpus=$(nproc)"
for m in hid uhid hid-generic; do
    if ! insmod /modules/$m.ko; then
        echo "RIG-FAILURE insmod $m.ko failed"
        finish
    fi
done
if [ ! -c /dev/uhid ]; then
    echo "RIG-FAILURE no /dev/uhid after loading uhid.ko"
    finish
fi

# /run/lock as Debian makes it at boot: every user may make files there (where earlier
# versions kept the speakerphones' locks; second-program puts another user's file there).
mkdir -p /run/lock
chmod 1777 /run/lock

read -r NORMAL_ID UPDATE_ID < /data/products
# A user without root, for the scenario in which access to each node comes late.
mkdir -p /etc
echo "root:x:0:0:root:/:/bin/sh" > /etc/passwd
echo "tester:x:1000:1000:tester:/tmp/home-tester:/bin/sh" >> /etc/passwd
echo "root:x:0:" > /etc/group
echo "tester:x:1000:" >> /etc/group
# Its home: where its programs keep the files of their speakerphone locks (it has no
# runtime directory here).
mkdir -p /tmp/home-tester
chown 1000:1000 /tmp/home-tester
chmod 700 /tmp/home-tester
CLI_LIMIT=150    # seconds an orvane12-cli run may take before it counts as hung
AS_USER=""       # runs orvane12-cli as this user when set
. /scenario-lib.sh

# Runs the tool: cli STEP ARGS...; sets RC and SECONDS_TAKEN, output in $DIR/STEP.json.
cli() {
    local step=$1
    shift
    local start
    start=$(date +%s)
    if [ -n "$AS_USER" ]; then
        HOME=/tmp/home-$AS_USER timeout -s KILL $CLI_LIMIT \
            su -p -c 'exec orvane12-cli --json "$@"' -- $AS_USER sh "$@" \
            > $DIR/$step.json 2> $DIR/$step.err
    else
        timeout -s KILL $CLI_LIMIT orvane12-cli --json "$@" > $DIR/$step.json 2> $DIR/$step.err
    fi
    RC=$?
    SECONDS_TAKEN=$(($(date +%s) - start))
    echo "  [$NAME] orvane12-cli --json $* -> exit $RC after ${SECONDS_TAKEN}s: $(cat $DIR/$step.json)"
    [ -s $DIR/$step.err ] && sed "s/^/  [$NAME] stderr: /" $DIR/$step.err
    if [ $RC -eq 137 ]; then
        fail "orvane12-cli $step hung: killed after $CLI_LIMIT s"
    fi
    return 0
}

# A whole update with verification: the device restarts in update mode (a new device
# with the update product ID), takes both components byte for byte, and comes back in
# normal mode with their version.
check_update() {
    cli update update --image /data/image.bin
    verify_update
}

echo "VM: scenarios"

# --- hotplug: the device watcher's report, through the kernel's uevents and hidraw, from a
# device's creation on uhid: when it appears, and when it restarts under the update product
# ID. Timed by orvane12-vm-hotplug itself; the time is printed, not judged.
NAME=hotplug
FAILS=""
RIG=""
dmesg -c > /dev/null
HOTPLUG_OUT=$(timeout -s KILL 120 orvane12-vm-hotplug 2>&1)
echo "$HOTPLUG_OUT" | sed "s/^/  [hotplug] /"
HOTPLUG_LINE=$(echo "$HOTPLUG_OUT" | grep '^HOTPLUG ')
if echo "$HOTPLUG_OUT" | grep -q '^RIG-FAILURE'; then
    rig "$(echo "$HOTPLUG_OUT" | grep '^RIG-FAILURE' | head -n 1)"
elif [ -z "$HOTPLUG_LINE" ]; then
    fail "orvane12-vm-hotplug printed no measurement"
else
    echo "$HOTPLUG_LINE"
fi
verdict hotplug "$(echo "$HOTPLUG_LINE" | sed -n 's/^HOTPLUG runs=\([0-9]*\) appear-median-ms=\([^ ]*\) restart-median-ms=\([^ ]*\) kernel-median-ms=\([^ ]*\).*/appear median \2 ms, restart median \3 ms, of which the kernel up to its uevent \4 ms; over \1 runs each/p')"

# --- list and versions: the device in normal mode, found and read through hidraw.
if start_device list; then
    cli list list
    expect_rc 0 list
    expect list '"mode":"normal"'
    expect list '"backend":"hidraw"'
    # The kernel's uevents reach the tool without a udev daemon: the watcher waits on them.
    expect list '"hotplug":"events"'
    LIST_FAILS=$FAILS
    FAILS=""
    cli versions versions
    expect_rc 0 versions
    expect versions '"versions":{"AGPF":"100","FQI":"100","FWUP":"1.03","TIPA":"100","UAMC":"1.03"}'
    VERSIONS_FAILS=$FAILS
    stop_device
    expect_clean_outputs
    i1=$(instance main 1)
    [ "$(field "$i1" outputs)" -ge 5 ] && [ "$(field "$i1" inputs)" -ge 5 ] ||
        fail "the queries did not reach the device through uhid: $i1"
    VERSIONS_FAILS="$VERSIONS_FAILS$FAILS"
    FAILS=$LIST_FAILS
    verdict list "mode normal, backend hidraw, hotplug by uevents, product $NORMAL_ID on $(grep '^READY' $DIR/device.log | cut -d= -f2)"
    FAILS=$VERSIONS_FAILS
    verdict versions "TIPA 100, UAMC 1.03, FWUP 1.03, FQI 100, AGPF 100; $(field "$i1" outputs) output and $(field "$i1" inputs) input reports through uhid"
else
    verdict list ""
    verdict versions ""
fi

# --- update: the whole update, with the switch to update mode and back.
if start_device update; then
    # Meanwhile another program looks at the speakerphone again and again, as a user's
    # second "orvane12-cli list" would: its opens come while the update holds the device.
    ( while [ ! -s $DIR/update.json ]; do
        orvane12-cli --json list > /dev/null 2>&1
        sleep 0.2
      done ) &
    LOOKER=$!
    check_update
    verdict update "$UPDATE_DETAILS"
    # The engine held the update-mode device open from its arrival to the end of the
    # transfer; the opens that came meanwhile were the lists' (the watcher opened it once,
    # when it appeared). All of them succeeded, and the update did not notice them.
    FAILS=""
    i2=$(instance main 2)
    overlapped=$(field "$i2" overlapped-opens)
    [ "$(field "$i2" outputs)" -gt 0 ] || fail "no output reports reached the update-mode device: $i2"
    [ "${overlapped:-0}" -ge 10 ] || fail "too few opens of the update-mode device while it was held open: $i2"
    [ "$(field "$i2" max-open)" -ge 2 ] || fail "the device was never open twice at once: $i2"
    verdict shared-access "$overlapped opens of the update-mode device came while another descriptor held it open (at most $(field "$i2" max-open) at once, $(field "$i2" hidraw-opens) opens in all), and the update succeeded"
else
    verdict update ""
    verdict shared-access ""
fi

# --- report-id: the same update with numbered reports (report ID 1).
if start_device report-id --report-id; then
    check_update
    verdict report-id "reports numbered 1; $UPDATE_DETAILS"
else
    verdict report-id ""
fi

# --- decoy: a device with the same IDs and 8-byte reports comes first in enumeration.
if start_device decoy --decoy; then
    cli list list
    expect_rc 0 list
    expect list '"mode":"normal"'
    cli versions versions
    expect_rc 0 versions
    expect versions '"UAMC":"1.03"'
    check_update
    d=$(instance decoy 1)
    [ "$(field "$d" outputs)" = 0 ] || fail "reports were written to the decoy: $d"
    [ "$(field "$d" hidraw-opens)" -gt 0 ] || fail "the decoy was never probed, so it proves nothing: $d"
    verdict decoy "$(grep '^READY' $DIR/device.log | cut -d' ' -f2-); the decoy was probed $(field "$d" hidraw-opens) times and got 0 reports; list, versions and the update used the 64-byte device ($UPDATE_DETAILS)"
else
    verdict decoy ""
fi

# --- first-of-two: two matching devices; the first in enumeration order is used.
if start_device first-of-two --second; then
    cli list list
    expect_rc 0 list
    expect list '"mode":"normal"'
    cli versions versions
    expect_rc 0 versions
    expect versions '"versions":{"AGPF":"100","FQI":"100","FWUP":"1.03","TIPA":"100","UAMC":"1.03"}'
    stop_device
    expect_clean_outputs
    first=$(instance main 1)
    second=$(instance second 1)
    [ "$(field "$first" outputs)" -ge 5 ] || fail "the first device was not queried: $first"
    [ "$(field "$second" outputs)" = 0 ] || fail "reports were written to the second device: $second"
    verdict first-of-two "$(grep '^READY' $DIR/device.log | cut -d' ' -f2-); versions were those of the first (UAMC 1.03, not the second's 2.22); the second got 0 reports"
else
    verdict first-of-two ""
fi

# --- device-choice: two speakerphones on different paths, the second stuck in update
# mode, and a device of another vendor. The update of the first, chosen with --device,
# follows it across its restart and never opens the second or the foreign device.
if start_device device-choice --second-in-update-mode --foreign; then
    cli update --device orvane-sim-main update --image /data/image.bin
    expect_rc 0 update
    expect update '"verified":true'
    expect update '"versions":{"FWUP":"1.04","UAMC":"1.04"}'
    stop_device
    expect_clean_outputs
    products=$(grep '^INSTANCE label=main ' $DIR/device.log | sed -n 's/.* product=\([0-9a-f]*\) .*/\1/p' | tr '\n' ' ')
    [ "$products" = "$NORMAL_ID $UPDATE_ID $NORMAL_ID " ] || fail "main device instances by product ID: '$products'"
    for c in uamc fwup; do
        cmp -s $DIR/written/$c.bin /data/$c.bin || fail "the main device's $c component differs from the image's"
    done
    s1=$(instance second 1)
    f1=$(instance foreign 1)
    [ "$(field "$s1" product)" = $UPDATE_ID ] || fail "the second device was not the one in update mode: $s1"
    [ "$(field "$s1" outputs)" = 0 ] || fail "reports were written to the second device: $s1"
    [ "$(field "$s1" hidraw-opens)" = 0 ] || fail "the second device was opened: $s1"
    [ -z "$(instance second 2)" ] || fail "the second device restarted: $(instance second 2)"
    [ "$(field "$f1" hidraw-opens)" = 0 ] || fail "the foreign device was opened: $f1"
    verdict device-choice "$(grep '^READY' $DIR/device.log | cut -d' ' -f2-); --device orvane-sim-main updated the main device through its restart (instances $products); the second, in update mode at orvane-sim-second, and the foreign device were opened 0 times and got 0 reports"
else
    verdict device-choice ""
fi

# --- update-all: the same devices. Without --device, update refuses and names the paths;
# update --all takes the stuck one first and brings it back, and leaves the first, which
# runs the image's versions already, alone. No node of the foreign device is opened.
if start_device update-all --second-in-update-mode --foreign; then
    cli list list
    expect_rc 0 list
    expect list '"mode":"normal","node":"'
    expect list '"path":"orvane-sim-main","productId":'
    expect list '"mode":"update","node":"'
    expect list '"path":"orvane-sim-second","productId":'
    [ "$(grep -o '"path"' $DIR/list.json | wc -l)" = 2 ] || fail "list: expected two speakerphones in $(cat $DIR/list.json)"
    cli refuse update --image /data/image-103.bin
    expect_rc 2 refuse
    expect refuse '"name":"several-devices","paths":["orvane-sim-main","orvane-sim-second"]'
    cli update-all update --all --image /data/image-103.bin
    expect_rc 0 update-all
    expect update-all '{"devices":[{"name":"ok","path":"orvane-sim-second","result":0,"updated":true,"verified":true},{"name":"ok","path":"orvane-sim-main","result":0,"updated":false,"verified":true}]}'
    stop_device
    expect_clean_outputs
    second=$(grep '^DEVICE label=second ' $DIR/device.log)
    main=$(grep '^DEVICE label=main ' $DIR/device.log)
    [ "$(field "$second" mode)" = 1 ] || fail "the second device is not back in normal mode: $second"
    [ "$(field "$second" mode-switches)" = 1 ] || fail "the second device was not switched back once: $second"
    grep -q '^WRITTEN label=second uamc=9000 fwup=5000$' $DIR/device.log || fail "the second device did not take both components: $(grep '^WRITTEN label=second' $DIR/device.log)"
    [ "$(field "$main" mode-switches)" = 0 ] || fail "the main device was switched: $main"
    grep -q '^WRITTEN label=main$' $DIR/device.log || fail "firmware was written to the main device: $(grep '^WRITTEN label=main' $DIR/device.log)"
    f1=$(instance foreign 1)
    [ "$(field "$f1" hidraw-opens)" = 0 ] || fail "the foreign device was opened: $f1"
    verdict update-all "update without --device refused (exit 2) naming both paths; --all recovered the one stuck in update mode first (back in normal mode, $(grep '^WRITTEN label=second' $DIR/device.log | cut -d' ' -f3-) bytes) and left the up-to-date one alone; the foreign device was opened 0 times"
else
    verdict update-all ""
fi

# --- pathless: the speakerphone names no physical path, so the tool opens it by its IDs
# alone, and a device of another vendor comes first in enumeration. Its node is never
# opened, neither by list and versions nor across the update's restarts.
if start_device pathless --foreign --no-phys; then
    cli list list
    expect_rc 0 list
    expect list '"mode":"normal"'
    expect list '"path":""'
    cli versions versions
    expect_rc 0 versions
    expect versions '"UAMC":"1.03"'
    PATHLESS_FAILS=$FAILS
    check_update
    FAILS="$PATHLESS_FAILS$FAILS"
    f1=$(instance foreign 1)
    [ "$(field "$f1" hidraw-opens)" = 0 ] || fail "the foreign device was opened: $f1"
    verdict pathless "no phys string; list, versions and the update opened the foreign device $(field "$f1" hidraw-opens) times ($UPDATE_DETAILS)"
else
    verdict pathless ""
fi

# --- second-program: while one orvane12-cli updates the speakerphone, others (versions,
# command, update) are refused at once with exit 3, naming the first's process, in normal
# mode, across the restarts and in update mode; the first completes byte for byte. Only the
# runs that began after the first took the speakerphone's lock and ended while it still
# held it (the kernel's list of locks says so) count. Another user, who may not open the
# speakerphone, has put a file of mode 000 where every user may make names and where
# earlier versions kept the lock (/run/lock), and that place is read-only: neither keeps
# the update from its lock, and that user cannot lock the speakerphone's node either.
holds_lock() { grep -qE "FLOCK +ADVISORY +WRITE +$1 " /proc/locks; }
# The speakerphone's node whose lock process $1 holds, if any.
node_locked_by() {
    local hidraw
    for hidraw in /dev/hidraw*; do
        [ -c "$hidraw" ] || continue
        grep -qE "FLOCK +ADVISORY +WRITE +$1 +[0-9a-f]+:[0-9a-f]+:$(stat -c %i "$hidraw") " /proc/locks &&
            { echo "$hidraw"; return 0; }
    done
    return 1
}
if start_device second-program; then
    mount -t tmpfs -o mode=1777 tmpfs /run/lock
    su -c 'umask 777; : > /run/lock/orvane12-orvane-sim-main.lock' tester
    SQUAT=$(ls -l /run/lock/orvane12-orvane-sim-main.lock)
    mount -o remount,ro /run/lock
    node=$(grep '^READY' $DIR/device.log | sed -n 's/.* main=\([^ ]*\).*/\1/p')
    # Opening it is what locking it takes.
    su -c "exec 3< $node" tester 2> /dev/null &&
        fail "another user without access to the speakerphone opened its node $node"
    orvane12-cli --json update --image /data/image.bin > $DIR/update.json 2> $DIR/update.err &
    FIRST=$!
    i=0
    while ! holds_lock $FIRST && kill -0 $FIRST 2> /dev/null && [ $i -lt 300 ]; do
        i=$((i + 1))
        sleep 0.02
    done
    holds_lock $FIRST || fail "the first update never took the speakerphone's lock: $(cat /proc/locks | tr '\n' ' ')"
    BUSY=0
    ABSENT=0
    BUSY_UPDATE_MODE=0
    NODE_LOCKED=0
    NODE_LOCKED_UPDATE_MODE=0
    n=0
    while holds_lock $FIRST; do
        n=$((n + 1))
        case $((n % 3)) in
            1) set -- versions ;;
            2) set -- command 21 ;;
            0) set -- update --image /data/image.bin ;;
        esac
        timeout -s KILL $CLI_LIMIT orvane12-cli --json "$@" > $DIR/second.json 2> $DIR/second.err
        rc=$?
        holds_lock $FIRST || break
        if [ $rc -eq 3 ] && has $DIR/second.json '"busy"'; then
            BUSY=$((BUSY + 1))
            has $DIR/second.json "\"holder\":{\"pid\":$FIRST,\"program\":\"orvane12-cli\"}" ||
                fail "$1 did not name the first: $(cat $DIR/second.json)"
            has $DIR/second.err "in use by another program (orvane12-cli, PID $FIRST)" ||
                fail "$1 said: $(cat $DIR/second.err)"
            has $DIR/second.json '"mode":"update"' && BUSY_UPDATE_MODE=$((BUSY_UPDATE_MODE + 1))
            if node_locked_by $FIRST > /dev/null; then
                NODE_LOCKED=$((NODE_LOCKED + 1))
                has $DIR/second.json '"mode":"update"' &&
                    NODE_LOCKED_UPDATE_MODE=$((NODE_LOCKED_UPDATE_MODE + 1))
            fi
        elif [ $rc -eq 3 ]; then
            ABSENT=$((ABSENT + 1))  # between the two modes: nothing there to refuse
        else
            fail "a second program ran during the update: $* -> exit $rc $(cat $DIR/second.json) $(cat $DIR/second.err) (then: $(ls /dev/hidraw* 2> /dev/null | tr '\n' ' '); the device: $(grep -E '^(PLUG|UNPLUG)' $DIR/device.log | tr '\n' ' '))"
        fi
    done
    wait $FIRST
    RC=$?
    echo "  [$NAME] orvane12-cli --json update (first) -> exit $RC: $(cat $DIR/update.json)"
    echo "  [$NAME] second programs: $BUSY refused as busy ($BUSY_UPDATE_MODE of them in update mode), $ABSENT while the device was between modes; the first held the node's lock at $NODE_LOCKED of the refusals ($NODE_LOCKED_UPDATE_MODE in update mode)"
    [ $BUSY -ge 3 ] || fail "only $BUSY second programs were refused as busy"
    [ $BUSY_UPDATE_MODE -ge 1 ] || fail "no second program was refused while the device was in update mode"
    [ $NODE_LOCKED_UPDATE_MODE -ge 1 ] || fail "the first never held the update-mode node's lock at a refusal"
    SECOND_FAILS=$FAILS
    verify_update
    FAILS="$SECOND_FAILS$FAILS"
    umount /run/lock
    verdict second-program "$BUSY second programs refused with exit 3 naming PID $FIRST ($BUSY_UPDATE_MODE in update mode, $ABSENT between modes); the first held the node's lock at $NODE_LOCKED of them ($NODE_LOCKED_UPDATE_MODE in update mode), with another user's $SQUAT in a read-only /run/lock; the first: $UPDATE_DETAILS"
else
    verdict second-program ""
fi

# --- node-lock: two programs whose files of the lock lie in different directories, as two
# users' with access to the speakerphone do: while one talks to it (a command that the
# muted device never answers), the other is refused with exit 3 naming it, through the lock
# on the speakerphone's node; once the first has ended (SIGTERM), the node is free.
if start_device node-lock --fault mute; then
    mkdir -p /tmp/locks-a /tmp/locks-b
    chmod 700 /tmp/locks-a /tmp/locks-b
    ORVANE12_LOCK_DIR=/tmp/locks-a orvane12-cli --json command 21 > $DIR/holder.json 2> $DIR/holder.err &
    HOLDER=$!
    i=0
    while ! node_locked_by $HOLDER > /dev/null && kill -0 $HOLDER 2> /dev/null && [ $i -lt 150 ]; do
        i=$((i + 1))
        sleep 0.02
    done
    locked=$(node_locked_by $HOLDER)
    [ -n "$locked" ] || fail "the first program never took the node's lock: $(cat /proc/locks | tr '\n' ' ')"
    export ORVANE12_LOCK_DIR=/tmp/locks-b
    cli second versions
    unset ORVANE12_LOCK_DIR
    node_locked_by $HOLDER > /dev/null || rig "the first program let go before the second ended"
    expect_rc 3 second
    expect second '"error":"busy"'
    expect second "\"holder\":{\"pid\":$HOLDER,\"program\":\"orvane12-cli\"}"
    kill -TERM $HOLDER 2> /dev/null
    wait $HOLDER
    echo "  [$NAME] the first (command 21 to a muted device, then SIGTERM) -> exit $?"
    node_locked_by '[0-9]+' > /dev/null && fail "a node is still locked after the first ended: $(cat /proc/locks | tr '\n' ' ')"
    stop_device
    i1=$(instance main 1)
    [ "$(field "$i1" outputs)" -ge 1 ] || fail "the first program's request did not reach the device: $i1"
    verdict node-lock "with its lock's file elsewhere, versions was refused (exit 3) naming PID $HOLDER, which held $locked; free once it ended"
else
    verdict node-lock ""
fi

# --- late-access: as with udev, a new node belongs to root alone at first and is opened
# to every user half a second after it appears (here by a background loop). The tool runs
# as a user without root; each of the device's three nodes (normal, update, normal mode)
# refuses it at first, and the update still goes through.
mkdir -p /tmp/grant
: > /tmp/grant/on
( while [ -e /tmp/grant/on ]; do
    for n in /dev/hidraw*; do
        [ -c "$n" ] || continue
        key=/tmp/grant/${n#/dev/}-$(stat -c %i $n)
        [ -e $key ] && continue
        : > $key
        ( sleep 0.5; chmod 666 $n 2> /dev/null && echo "GRANT $n" >> /tmp/grant/log ) &
    done
    sleep 0.05
  done ) &
GRANTER=$!
if start_device late-access; then
    chmod 777 $DIR
    AS_USER=tester
    check_update
    AS_USER=""
    grants=$(grep -c GRANT /tmp/grant/log)
    [ "${grants:-0}" -ge 3 ] || fail "fewer than three nodes were granted late: $(cat /tmp/grant/log | tr '\n' ' ')"
    verdict late-access "run as uid 1000; $grants nodes opened to it only 0.5 s after they appeared; $UPDATE_DETAILS"
else
    verdict late-access ""
fi
rm -f /tmp/grant/on
wait $GRANTER
# The grants it started run half a second after their node appeared: let them all end,
# so that none reaches a node of the next scenario.
sleep 1

kill -0 $GRANTER 2> /dev/null && echo "RIG-FAILURE the loop that grants access still runs"

# --- no-permission: a node this user may not open, on a real kernel: list says so (exit 3),
# and once it may, the speakerphone is there.
if start_device no-permission; then
    node=$(grep '^READY' $DIR/device.log | sed -n 's/.* main=\([^ ]*\).*/\1/p')
    chmod 600 $node
    echo "  [$NAME] $(ls -l $node) as $(su -p -c id -- tester)"
    AS_USER=tester
    cli refused list
    expect_rc 3 refused
    expect refused '"mode":"no-permission"'
    [ "$(stat -c %a $node)" = 600 ] || rig "$node changed to mode $(stat -c %a $node) while the tool ran"
    chmod 666 $node
    cli granted list
    expect_rc 0 granted
    expect granted '"mode":"normal"'
    AS_USER=""
    stop_device
    verdict no-permission "uid 1000 on $node: mode 600 gives no-permission (exit 3), mode 666 gives normal"
else
    verdict no-permission ""
fi

# --- vanish: the device leaves in the middle of the first component's blocks.
if start_device vanish --fault vanish=100; then
    cli update update --image /data/image.bin
    expect_rc 4 update
    # The transfer finds the engine stopped by the device's leaving: ERR_STOPPED.
    expect update '"name":"ERR_STOPPED","result":-11,"updated":false'
    left=$(pidof orvane12-cli)
    [ -z "$left" ] || fail "orvane12-cli still runs: $left"
    stop_device
    expect_clean_outputs
    i2=$(instance main 2)
    [ "$(field "$i2" product)" = $UPDATE_ID ] && [ "$(field "$i2" destroyed)" = 1 ] ||
        fail "the device did not vanish in update mode: $i2"
    written=$(grep '^WRITTEN label=main' $DIR/device.log | cut -d' ' -f3-)
    [ -z "$written" ] || fail "a component was completed before the device vanished: $written"
    verdict vanish "exit $RC with result -11 after ${SECONDS_TAKEN}s; the device vanished after $(field "$i2" outputs) reports in update mode; the process ended"
else
    verdict vanish ""
fi

# --- power-loss-*: the device loses power at the UAMC component's begin, at its second
# block, or at its finish, and comes back 1.5 s later (in update mode once writing had
# begun). The update ends with ERR_STOPPED; run again, it completes: both components
# byte for byte, and the device back in normal mode with their versions.
for point in begin:0900 mid-component:0901:1 finish:0903; do
    name=power-loss-${point%%:*}
    code=${point#*:}
    if start_device $name --fault vanish-on=$code --fault return-after=1500; then
        cli first update --image /data/image.bin
        expect_rc 4 first
        expect first '"name":"ERR_STOPPED","result":-11,"updated":false'
        # Back on the bus: run the update again once the speakerphone is there.
        i=0
        while ! orvane12-cli list > /dev/null 2>&1 && [ $i -lt 100 ]; do
            i=$((i + 1))
            sleep 0.1
        done
        cli again update --image /data/image.bin
        expect_rc 0 again
        expect again '"result":0'
        expect again '"verified":true'
        expect again '"versions":{"FWUP":"1.04","UAMC":"1.04"}'
        stop_device
        expect_clean_outputs
        for c in uamc fwup; do
            cmp -s $DIR/written/$c.bin /data/$c.bin || fail "the device's $c component differs from the image's"
        done
        device=$(grep '^DEVICE label=main ' $DIR/device.log)
        [ "$(field "$device" mode)" = 1 ] || fail "the device is not back in normal mode: $device"
        products=$(grep '^INSTANCE label=main ' $DIR/device.log | sed -n 's/.* product=\([0-9a-f]*\) .*/\1/p' | tr '\n' ' ')
        verdict $name "the device vanished at request $code: exit 4, result -11; it came back, and the update run again completed (exit 0, verified, versions 1.04, both components byte for byte); device instances $products"
    else
        verdict $name ""
    fi
done

finish
