#!/bin/busybox sh
# The init of run-vm-wine.sh's machine: loads the modules, mounts the host's root (9p,
# read-only) under an overlay whose writable layer is a tmpfs, and runs wine-scenarios.sh
# chrooted there. Prints "VM: done" at the end, then powers off.
/bin/busybox --install -s /bin
export PATH=/bin

finish() {
    echo "VM: done"
    sync
    poweroff -f
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
if ! mount -t devtmpfs devtmpfs /dev; then
    echo "RIG-FAILURE cannot mount devtmpfs on /dev"
    finish
fi
echo
echo "VM: start kernel=$(uname -r) cpus=$(nproc) uptime=$(cut -d' ' -f1 /proc/uptime)"
for m in /modules/*.ko; do
    if ! insmod $m; then
        echo "RIG-FAILURE insmod $m failed"
        finish
    fi
done
# The 9p device appears once virtio's PCI driver has found it.
i=0
while ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /host 2> /dev/null; do
    i=$((i + 1))
    if [ $i -gt 50 ]; then
        echo "RIG-FAILURE cannot mount the host's root over 9p"
        finish
    fi
    sleep 0.1
done
mount -t tmpfs -o size=1024m tmpfs /rw
mkdir -p /rw/upper /rw/work
if ! mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay /newroot; then
    echo "RIG-FAILURE cannot mount the overlay over the host's root"
    finish
fi
# The machine's own kernel file systems, and a fresh /run, where udevd keeps its state.
# /tmp stays the host's under the overlay, so that build trees kept there are seen too.
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -o bind /dev /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t tmpfs tmpfs /newroot/run
cp /config /newroot/run/orvane12-vm.conf
echo "VM: root ready uptime=$(cut -d' ' -f1 /proc/uptime)"
. /config
chroot /newroot /bin/bash "$SCENARIOS" /run/orvane12-vm.conf
finish
