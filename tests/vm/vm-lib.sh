# shellcheck shell=bash
# Shared by the real-kernel rigs (run-vm.sh, run-vm-wine.sh): the kernel to boot and its
# modules, unpacked for busybox's insmod. Sourced after scripts/lib.sh.

# vm_kernel MODULE...: sets KVER to the newest installed kernel in /boot whose modules
# include every one named (by file name, "hid" or "9pnet_virtio"); fails when none has.
vm_kernel() {
  KVER=""
  local vmlinuz ver m ok
  for vmlinuz in $(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V -r); do
    ver="${vmlinuz#/boot/vmlinuz-}"
    ok=1
    for m in "$@"; do
      [ -n "$(vm_module_file "$ver" "$m")" ] || { ok=0; break; }
    done
    if [ $ok = 1 ]; then
      KVER="$ver"
      return 0
    fi
  done
  echo "vm: no kernel in /boot with the modules $*" >&2
  return 1
}

# vm_module_file KVER NAME: the module's path below /lib/modules/KVER, from modules.dep.
vm_module_file() {
  awk -F: -v name="$2" '{
      file = $1; sub(/.*\//, "", file); sub(/\.ko(\.(xz|zst|gz))?$/, "", file)
      if (file == name) { print $1; exit }
    }' "/lib/modules/$1/modules.dep" 2>/dev/null
}

# vm_modules_in_order KVER NAME...: the modules' paths with every module they need before
# them, each once, in an order insmod can load them.
vm_modules_in_order() {
  local kver="$1"; shift
  local m
  for m in "$@"; do
    awk -F: -v want="$(vm_module_file "$kver" "$m")" '
      $1 == want {
        n = split($2, deps, " ")
        # modules.dep lists what a module needs nearest first: load from the far end.
        for (i = n; i >= 1; i--) print deps[i]
        print $1
      }' "/lib/modules/$kver/modules.dep"
  done | awk '!seen[$0]++'
}

# vm_unpack_module KVER RELATIVE-PATH DEST: the module, uncompressed, at DEST.
vm_unpack_module() {
  local src="/lib/modules/$1/$2"
  case "$src" in
    *.ko) cp "$src" "$3" ;;
    *.ko.xz) busybox xzcat "$src" > "$3" ;;
    *.ko.zst) zstd -q -d -c "$src" > "$3" ;;
    *.ko.gz) gzip -d -c "$src" > "$3" ;;
    *) echo "vm: cannot unpack $src" >&2; return 1 ;;
  esac
}
