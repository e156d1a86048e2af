#!/usr/bin/env bash
# The Windows tool through Wine's HID stack on a real kernel: boots the installed Debian
# kernel in QEMU, with the simulated speakerphone on uhid as in run-vm.sh, and runs the
# Windows build's orvane12-cli.exe under Wine against it (wine-scenarios.sh). Wine's
# winebus.sys serves the kernel's hidraw nodes to hid.dll and SetupAPI, and learns of new
# ones from udev, so systemd-udevd runs in the machine too.
#   run-vm-wine.sh --work DIR --prefix DIR --cli-exe PATH --uhid PATH --imagegen PATH
#                  --products NORMAL:UPDATE
# The machine has no disk: the host's root file system is shared into it read-only (9p on
# virtio) and an overlay with a tmpfs on top makes it writable there, so that Wine, udev
# and the Linux programs run from the host's own installation, chrooted, and write nothing
# back. The Wine prefix (--prefix) is made here on the host once, and used in the machine
# through the overlay. The serial console goes to WORK/console.log.
# Exits non-zero when the machine cannot be built, booted, or did not finish its run.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/vm-lib.sh"

WORK="" PREFIX="" CLI_EXE="" UHID="" IMAGEGEN="" PRODUCTS=""
while [ $# -gt 0 ]; do
  case "$1" in
    --work) WORK="$2"; shift 2 ;;
    --prefix) PREFIX="$2"; shift 2 ;;
    --cli-exe) CLI_EXE="$2"; shift 2 ;;
    --uhid) UHID="$2"; shift 2 ;;
    --imagegen) IMAGEGEN="$2"; shift 2 ;;
    --products) PRODUCTS="$2"; shift 2 ;;
    *) echo "run-vm-wine.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -f "$CLI_EXE" ] || { echo "run-vm-wine.sh: no program at '$CLI_EXE'" >&2; exit 2; }
for f in "$UHID" "$IMAGEGEN"; do
  [ -x "$f" ] || { echo "run-vm-wine.sh: no program at '$f'" >&2; exit 2; }
done
[ -n "$WORK" ] && [ -n "$PREFIX" ] || { echo "run-vm-wine.sh: --work and --prefix are required" >&2; exit 2; }
[[ "$PRODUCTS" =~ ^[0-9A-Fa-f]{1,4}:[0-9A-Fa-f]{1,4}$ ]] ||
  { echo "run-vm-wine.sh: --products takes NORMAL:UPDATE in hexadecimal" >&2; exit 2; }
# Absolute paths: the machine sees them at the same place under the shared root.
WORK="$(mkdir -p "$WORK" && cd "$WORK" && pwd)"
CLI_EXE="$(realpath "$CLI_EXE")"
UHID="$(realpath "$UHID")"
PREFIX="$(mkdir -p "$(dirname "$PREFIX")" && realpath -m "$PREFIX")"

# The time limit of the machine, booting included.
VM_SECONDS="${ORVANE12_VM_WINE_SECONDS:-600}"

ensure_packages "${VM_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${VM_WINE_PACKAGES[@]}"
for tool in qemu-system-x86_64 busybox cpio gzip wine wineserver /lib/systemd/systemd-udevd; do
  command -v "$tool" >/dev/null || { echo "run-vm-wine.sh: $tool is missing after installing packages" >&2; exit 1; }
done
seconds() { date +%s.%N | cut -c1-14; }
took() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
t0=$(seconds)

# hid, uhid and hid-generic for the device; virtio's PCI transport, 9p and overlay for the
# shared root.
MODULES=(hid uhid hid-generic virtio_pci 9pnet_virtio 9p overlay)
vm_kernel "${MODULES[@]}"
echo "kernel $KVER"

# The Wine prefix, made once (wineboot takes a while): a marker says it is whole.
if [ ! -f "$PREFIX/.orvane12-ready" ]; then
  (
    flock 9
    if [ ! -f "$PREFIX/.orvane12-ready" ]; then
      rm -rf "$PREFIX"
      export WINEPREFIX="$PREFIX" WINEDEBUG=-all
      export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
      unset DISPLAY WAYLAND_DISPLAY
      wine wineboot.exe --init > /dev/null 2>&1
      # With its SDL bus on and libSDL2 missing, Wine 8.0's winebus.sys never starts its
      # udev bus (hidraw), and serves no HID device of the host at all.
      wine reg add 'HKLM\System\CurrentControlSet\Services\WineBus' /v 'Enable SDL' \
        /t REG_DWORD /d 0 /f > /dev/null 2>&1
      wineserver --wait 2> /dev/null || true
      touch "$PREFIX/.orvane12-ready"
    fi
  ) 9> "$PREFIX.lock"
fi
t1=$(seconds)

rm -rf "$WORK"
ROOTFS="$WORK/rootfs"
DATA="$WORK/data"
mkdir -p "$ROOTFS"/{bin,modules,dev,proc,sys,host,rw,newroot} "$DATA"
cp /usr/bin/busybox "$ROOTFS/bin/busybox"
n=0
for rel in $(vm_modules_in_order "$KVER" "${MODULES[@]}"); do
  n=$((n + 1))
  # Numbered, so that init loads them in this order.
  vm_unpack_module "$KVER" "$rel" "$ROOTFS/modules/$(printf '%02d' $n)-$(basename "${rel%%.ko*}").ko"
done

# The images, as run-vm.sh makes them; the machine reads them through the shared root.
"$IMAGEGEN" image "$DATA/uamc.bin" uamc:9000:1.04
"$IMAGEGEN" image "$DATA/fwup.bin" fwup:5000:1.04
"$IMAGEGEN" image "$DATA/image.bin" uamc:9000:1.04 fwup:5000:1.04
cat "$DATA/uamc.bin" "$DATA/fwup.bin" | cmp -s - "$DATA/image.bin" ||
  { echo "run-vm-wine.sh: the image is not its two components end to end" >&2; exit 1; }

# What the scenarios need to know, read by the machine's init.
{
  printf 'NORMAL_ID=%04x\nUPDATE_ID=%04x\n' "0x${PRODUCTS%%:*}" "0x${PRODUCTS##*:}"
  printf 'DATA=%q\nCLI_EXE=%q\nUHID=%q\nPREFIX=%q\nSCENARIOS=%q\n' \
    "$DATA" "$CLI_EXE" "$UHID" "$PREFIX" "$HERE/wine-scenarios.sh"
  # Wine's own traces, to look into a failure: ORVANE12_VM_WINEDEBUG=+hid,+plugplay
  printf 'WINEDEBUG=%q\n' "${ORVANE12_VM_WINEDEBUG:--all}"
} > "$ROOTFS/config"
cp "$HERE/init-wine.sh" "$ROOTFS/init"
chmod +x "$ROOTFS/init"
(cd "$ROOTFS" && find . | cpio -o -H newc --quiet) | gzip -1 > "$WORK/initramfs.gz"
t2=$(seconds)

# KVM when this machine offers it and a guest really runs under it: a nested host may open
# /dev/kvm and still never run the guest's kernel, so a tiny machine that prints one line
# decides, within a few seconds. Else TCG, much slower for Wine (see README.md).
ACCEL="${ORVANE12_VM_ACCEL:-}"
if [ -z "$ACCEL" ]; then
  ACCEL=tcg
  if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    PROBE="$WORK/kvm-probe"
    mkdir -p "$PROBE/root/bin"
    cp /usr/bin/busybox "$PROBE/root/bin/busybox"
    printf '#!/bin/busybox sh\n/bin/busybox echo KVM-PROBE-OK\n/bin/busybox poweroff -f\n' > "$PROBE/root/init"
    chmod +x "$PROBE/root/init"
    (cd "$PROBE/root" && find . | cpio -o -H newc --quiet) | gzip -1 > "$PROBE/initramfs.gz"
    timeout --kill-after=2 "${ORVANE12_VM_KVM_PROBE_SECONDS:-10}" qemu-system-x86_64 \
      -accel kvm -cpu host -m 256 -smp 1 -nographic -no-reboot \
      -kernel "/boot/vmlinuz-$KVER" -initrd "$PROBE/initramfs.gz" \
      -append "console=ttyS0 panic=-1 quiet" < /dev/null > "$PROBE/console.log" 2>&1 || true
    grep -q KVM-PROBE-OK "$PROBE/console.log" && ACCEL=kvm
  fi
fi
# Under TCG without SMAP: QEMU 7.2's TCG faults an iretq in user mode, which Wine's system
# call dispatcher returns with, when the CPU model offers SMAP (the guest's kernel reports a
# "supervisor read access in user mode" oops in every Wine process).
case "$ACCEL" in
  kvm) CPU=host ;;
  tcg) CPU=max,-smap ;;
  *) echo "run-vm-wine.sh: ORVANE12_VM_ACCEL is kvm or tcg, not '$ACCEL'" >&2; exit 2 ;;
esac
t3=$(seconds)
echo "accelerator $ACCEL"

CONSOLE="$WORK/console.log"
echo "booting; console in $CONSOLE"
status=0
# One CPU, as uhid's queue wants (see init.sh). The shared root is read-only to the
# machine; multidevs=remap keeps inode numbers of the host's several file systems apart.
timeout --kill-after=10 "$VM_SECONDS" qemu-system-x86_64 \
  -accel "$ACCEL" -cpu "$CPU" -m 1536 -smp 1 -nographic -no-reboot \
  -kernel "/boot/vmlinuz-$KVER" -initrd "$WORK/initramfs.gz" \
  -append "console=ttyS0 panic=-1 quiet" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  < /dev/null > "$CONSOLE" 2>&1 || status=$?
t4=$(seconds)
echo "time: Wine prefix $(took "$t0" "$t1") s, initramfs $(took "$t1" "$t2") s," \
  "KVM probe $(took "$t2" "$t3") s, machine $(took "$t3" "$t4") s ($ACCEL)"
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "run-vm-wine.sh: the virtual machine did not finish within $VM_SECONDS s" >&2
  exit 1
fi
if [ $status -ne 0 ]; then
  echo "run-vm-wine.sh: qemu-system-x86_64 failed with status $status" >&2
  exit 1
fi
grep -q '^VM: done' "$CONSOLE" || { echo "run-vm-wine.sh: the virtual machine stopped before its run ended" >&2; exit 1; }
