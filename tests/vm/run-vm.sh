#!/usr/bin/env bash
# Boots the installed Debian kernel in QEMU with an initramfs holding busybox, the kernel's
# HID modules, the simulated speakerphone on uhid and orvane12-cli with every library they
# need, and runs the scenarios of init.sh in it. The serial console goes to WORK/console.log.
#   run-vm.sh --work DIR --cli PATH --uhid PATH --imagegen PATH --hotplug PATH
#             --products NORMAL:UPDATE
# (the product IDs of the build in hexadecimal; --hotplug is orvane12-vm-hotplug).
# Exits non-zero when the machine cannot be built, booted, or did not finish its run.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/vm-lib.sh"

WORK="" CLI="" UHID="" IMAGEGEN="" HOTPLUG="" PRODUCTS=""
while [ $# -gt 0 ]; do
  case "$1" in
    --work) WORK="$2"; shift 2 ;;
    --cli) CLI="$2"; shift 2 ;;
    --uhid) UHID="$2"; shift 2 ;;
    --imagegen) IMAGEGEN="$2"; shift 2 ;;
    --hotplug) HOTPLUG="$2"; shift 2 ;;
    --products) PRODUCTS="$2"; shift 2 ;;
    *) echo "run-vm.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for f in "$CLI" "$UHID" "$IMAGEGEN" "$HOTPLUG"; do
  [ -x "$f" ] || { echo "run-vm.sh: no program at '$f'" >&2; exit 2; }
done
[ -n "$WORK" ] || { echo "run-vm.sh: --work is required" >&2; exit 2; }
[[ "$PRODUCTS" =~ ^[0-9A-Fa-f]{1,4}:[0-9A-Fa-f]{1,4}$ ]] ||
  { echo "run-vm.sh: --products takes NORMAL:UPDATE in hexadecimal" >&2; exit 2; }

# The VM's time limit, booting included.
VM_SECONDS="${ORVANE12_VM_SECONDS:-300}"

ensure_packages "${VM_PACKAGES[@]}"
for tool in qemu-system-x86_64 busybox cpio gzip; do
  command -v "$tool" >/dev/null || { echo "run-vm.sh: $tool is missing after installing ${VM_PACKAGES[*]}" >&2; exit 1; }
done

# The newest installed kernel that has the three modules.
vm_kernel hid uhid hid-generic
echo "kernel $KVER"

rm -rf "$WORK"
ROOTFS="$WORK/rootfs"
mkdir -p "$ROOTFS"/{bin,modules,data,dev,proc,sys,tmp}

cp /usr/bin/busybox "$ROOTFS/bin/busybox"
for m in hid uhid hid-generic; do
  vm_unpack_module "$KVER" "$(vm_module_file "$KVER" "$m")" "$ROOTFS/modules/$m.ko"
done

# The programs and every shared library they load, at the paths the loader looks in.
copy_with_libraries() {
  cp "$1" "$ROOTFS/bin/$(basename "$1")"
  ldd "$1" | awk '/=> \//{print $3} /^[ \t]*\/[^ ]+ \(/{print $1}' | while read -r lib; do
    mkdir -p "$ROOTFS$(dirname "$lib")"
    cp -L "$lib" "$ROOTFS$lib"
  done
}
copy_with_libraries "$CLI"
copy_with_libraries "$UHID"
copy_with_libraries "$HOTPLUG"
[ -e "$ROOTFS/lib64/ld-linux-x86-64.so.2" ] || { echo "run-vm.sh: the dynamic loader was not copied" >&2; exit 1; }

# A small image of two components, and each component alone to compare what the device took.
"$IMAGEGEN" image "$ROOTFS/data/uamc.bin" uamc:9000:1.04
"$IMAGEGEN" image "$ROOTFS/data/fwup.bin" fwup:5000:1.04
"$IMAGEGEN" image "$ROOTFS/data/image.bin" uamc:9000:1.04 fwup:5000:1.04
# The versions the simulated speakerphone runs: nothing to do for one in normal mode.
"$IMAGEGEN" image "$ROOTFS/data/image-103.bin" uamc:9000:1.03 fwup:5000:1.03
cat "$ROOTFS/data/uamc.bin" "$ROOTFS/data/fwup.bin" | cmp -s - "$ROOTFS/data/image.bin" ||
  { echo "run-vm.sh: the image is not its two components end to end" >&2; exit 1; }

# The product IDs as the device summary prints them: four lower-case digits each.
printf '%04x %04x\n' "0x${PRODUCTS%%:*}" "0x${PRODUCTS##*:}" > "$ROOTFS/data/products"

cp "$HERE/init.sh" "$ROOTFS/init"
cp "$HERE/scenario-lib.sh" "$ROOTFS/scenario-lib.sh"
chmod +x "$ROOTFS/init"
(cd "$ROOTFS" && find . | cpio -o -H newc --quiet) | gzip -1 > "$WORK/initramfs.gz"

CONSOLE="$WORK/console.log"
echo "booting; console in $CONSOLE"
status=0
# One CPU, as uhid's queue wants (see init.sh); "max" offers the instructions that the
# host's programs and sanitizer runtimes may use, which the default model lacks.
timeout --kill-after=10 "$VM_SECONDS" qemu-system-x86_64 \
  -accel tcg -cpu max -m 512 -smp 1 -nographic -no-reboot \
  -kernel "/boot/vmlinuz-$KVER" -initrd "$WORK/initramfs.gz" \
  -append "console=ttyS0 panic=-1 quiet" \
  < /dev/null > "$CONSOLE" 2>&1 || status=$?
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "run-vm.sh: the virtual machine did not finish within $VM_SECONDS s" >&2
  exit 1
fi
if [ $status -ne 0 ]; then
  echo "run-vm.sh: qemu-system-x86_64 failed with status $status" >&2
  exit 1
fi
grep -q '^VM: done' "$CONSOLE" || { echo "run-vm.sh: the virtual machine stopped before its run ended" >&2; exit 1; }
