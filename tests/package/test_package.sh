#!/usr/bin/env bash
# What a user of this desktop gets from an installation.
#   test_package.sh installed BUILD-DIR GUI(ON|OFF)  the installed files: validators, rule, icons, manual
#   test_package.sh deb BUILD-DIR GUI(ON|OFF)        the Debian package: contents, dpkg -i, the tool, dpkg -r
# Exits 77 (skipped) where the IDs are not this build's defaults, since the expected
# rule lines below are written out literally.
set -euo pipefail
mode="$1"
build="$2"
gui="$3"
traces="$(cd "$(dirname "$0")/../traces" && pwd)"
tmp="$(mktemp -d /tmp/orvane12-package-test-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

cache_value() { grep -E "^$1:" "$build/CMakeCache.txt" | cut -d= -f2; }
ids="$(cache_value ORVANE12_VENDOR_ID) $(cache_value ORVANE12_PRODUCT_ID_NORMAL) $(cache_value ORVANE12_PRODUCT_ID_UPDATE)"
if [ "$ids" != "4F52 0C12 0D12" ]; then
  echo "SKIP: the device IDs are not the defaults ($ids)"
  exit 77
fi

# Files every installation has; the desktop files come with the application.
expected_files=(
  usr/bin/orvane12-cli
  usr/lib/udev/rules.d/70-orvane12.rules
  usr/share/man/man1/orvane12-cli.1.gz
  usr/share/doc/orvane12-updater/copyright
  usr/share/orvane12-updater/wireshark/orvane12.lua
)
icon_sizes=(16 22 24 32 48 64 128 256)
if [ "$gui" = ON ]; then
  expected_files+=(
    usr/bin/orvane12-updater
    usr/share/applications/org.orvane12.Updater.desktop
    usr/share/metainfo/org.orvane12.Updater.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/org.orvane12.Updater.svg
  )
  for size in "${icon_sizes[@]}"; do
    expected_files+=("usr/share/icons/hicolor/${size}x${size}/apps/org.orvane12.Updater.png")
  done
fi

# root: the folder the files were installed under ("" for the system).
check_installed() {
  local root="$1"
  for f in "${expected_files[@]}"; do
    [ -f "$root/$f" ] || fail "$f not installed"
  done
  if [ -e "$root/usr/bin/orvane12-updater-demo" ]; then fail "the demo is installed"; fi

  local rule="$root/usr/lib/udev/rules.d/70-orvane12.rules"
  local wanted=(
    'ATTRS{idVendor}=="4f52", ATTRS{idProduct}=="0c12", TAG+="uaccess"'
    'ATTRS{idVendor}=="4f52", ATTRS{idProduct}=="0d12", TAG+="uaccess"'
    'KERNELS=="*4F52:0C12*", TAG+="uaccess"'
    'KERNELS=="*4F52:0D12*", TAG+="uaccess"'
  )
  for line in "${wanted[@]}"; do
    grep -qxF "$line" "$rule" || fail "rule line missing: $line"
  done
  grep -qxF 'SUBSYSTEM!="hidraw", GOTO="orvane12_end"' "$rule" || fail "the rule is not limited to hidraw"
  if grep -v '^#' "$rule" | grep -qE '\b(MODE|GROUP|OWNER)\b'; then
    fail "the rule grants access beyond the seat's user"
  fi
}

check_desktop_files() {
  local root="$1"
  desktop-file-validate "$root/usr/share/applications/org.orvane12.Updater.desktop" || fail "desktop-file-validate"
  local metainfo="$root/usr/share/metainfo/org.orvane12.Updater.metainfo.xml"
  appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate"
  for alias in 'usb:v4F52p0C12*' 'usb:v4F52p0D12*'; do
    grep -qF "<modalias>$alias</modalias>" "$metainfo" || fail "modalias $alias missing"
  done
  for size in "${icon_sizes[@]}"; do
    local png="$root/usr/share/icons/hicolor/${size}x${size}/apps/org.orvane12.Updater.png"
    file -b "$png" | grep -qF "PNG image data, $size x $size," || fail "icon $png is not ${size}x${size}: $(file -b "$png")"
  done
}

# The installed dissector reads a recorded trace by itself (tshark comes with the tests).
check_dissector() {
  local lua="$1/usr/share/orvane12-updater/wireshark/orvane12.lua"
  local trace="$traces/versions.pcapng"
  local decoded
  decoded="$(WIRESHARK_CONFIG_DIR="$tmp/wireshark" tshark -n -X "lua_script:$lua" -r "$trace" \
    -T fields -e orvane12.command_name -Y 'orvane12.msg.type == 3' 2>"$tmp/tshark.err")" ||
    { cat "$tmp/tshark.err"; fail "tshark with the installed dissector"; return; }
  [ "$(echo "$decoded" | grep -c '^component version$')" = 5 ] ||
    fail "the installed dissector did not decode the five version replies: $decoded"
  if grep -v 'Running as user "root"' "$tmp/tshark.err" | grep -q .; then
    fail "tshark complained: $(cat "$tmp/tshark.err")"
  fi
}

check_manual() {
  local page="$1"
  local warnings
  warnings="$(zcat "$page" | groff -man -ww -z 2>&1)" || fail "groff"
  [ -z "$warnings" ] || fail "groff warnings: $warnings"
  # Every subcommand and exit code the tool has is in the manual.
  local subcommands
  subcommands="$("$build/cli/orvane12-cli" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }')"
  [ -n "$subcommands" ] || fail "no subcommands in --help"
  for sub in $subcommands; do
    zcat "$page" | grep -qE "^\.(B|BR|BI) $sub( |\$)" || fail "manual lacks subcommand $sub"
  done
  for code in 0 1 2 3 4 5; do
    zcat "$page" | sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' | grep -qxF ".B $code" || fail "manual lacks exit code $code"
  done
}

case "$mode" in
installed)
  DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >/dev/null
  check_installed "$tmp/root"
  if [ "$gui" = ON ]; then check_desktop_files "$tmp/root"; fi
  check_manual "$tmp/root/usr/share/man/man1/orvane12-cli.1.gz"
  check_dissector "$tmp/root"
  ;;
deb)
  if [ "$(id -u)" -ne 0 ]; then
    echo "FAIL: this test installs the package with dpkg -i and needs root (CI runs as root)."
    echo "      Run the other tests with: ctest -LE package"
    exit 1
  fi
  (cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; fail "cpack"; exit 1; }
  deb="$(ls "$tmp"/out/orvane12-updater_*.deb)"
  echo "package: $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Package)" = orvane12-updater ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = 1.0.0.0-1 ] || fail "version $(dpkg-deb -f "$deb" Version)"

  # Only what the programs load at run time: no development packages, no build tools.
  depends="$(dpkg-deb -f "$deb" Depends)"
  echo "Depends: $depends"
  names="$(echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//')"
  if echo "$names" | grep -qE -- '-dev$|^(cmake|g\+\+|clang.*|gcc.*|pkg-config|ninja-build)$'; then
    fail "build-time packages in Depends"
  fi
  wanted_libs=(libudev1 libsystemd0 libstdc++6 libc6)
  [ "$gui" = ON ] && wanted_libs+=(libqt6widgets6)
  for lib in "${wanted_libs[@]}"; do
    echo "$names" | grep -qxF "$lib" || fail "Depends lacks $lib"
  done
  dpkg-deb -c "$deb" >"$tmp/contents"
  for f in "${expected_files[@]}"; do
    grep -qE " \./$f\$" "$tmp/contents" || fail "$f not in the package"
  done
  grep -qE '^-rwxr-xr-x .* \./usr/bin/orvane12-cli$' "$tmp/contents" || fail "orvane12-cli is not executable"

  # Another installer may hold dpkg's lock for a while; wait for it rather than fail.
  dpkg_locked() {
    local tries=0
    until "$@" >"$tmp/dpkg.log" 2>&1; do
      if grep -q "lock" "$tmp/dpkg.log" && [ $tries -lt 120 ]; then
        tries=$((tries + 1)); sleep 5; continue
      fi
      cat "$tmp/dpkg.log"
      return 1
    done
    cat "$tmp/dpkg.log"
  }
  # One test at a time installs this package on the machine, whichever build tree it runs
  # from (tests/ansible too).
  exec 9>/tmp/orvane12-system-package.lock
  flock -w 900 9 || { fail "the machine's package lock was not free within 15 minutes"; exit 1; }
  dpkg_locked dpkg -i "$deb" || { fail "dpkg -i"; exit 1; }
  check_installed ""
  check_dissector ""
  version="$(/usr/bin/orvane12-cli --version)" || fail "the installed orvane12-cli does not run"
  [ "$version" = "orvane12-cli 1.0.0.0" ] || fail "orvane12-cli --version says '$version'"
  ORVANE12_TEST_TIMINGS=1 /usr/bin/orvane12-cli --simulate --json list | grep -qF '"mode":"normal"' ||
    fail "the installed orvane12-cli does not find the simulated speakerphone"
  [ -x /var/lib/dpkg/info/orvane12-updater.postinst ] || fail "no postinst"

  dpkg_locked dpkg -r orvane12-updater || fail "dpkg -r"
  for f in "${expected_files[@]}"; do
    if [ -e "/$f" ]; then fail "/$f left behind after dpkg -r"; fi
  done
  if dpkg-query -W -f='${Status}' orvane12-updater 2>/dev/null | grep -q ' installed$'; then
    fail "still installed"
  fi
  # dpkg keeps a removed package with maintainer scripts listed until it is purged.
  dpkg_locked dpkg -P orvane12-updater || fail "dpkg -P"
  if dpkg-query -W -f='${Status}' orvane12-updater 2>/dev/null | grep -qv 'not-installed$'; then
    fail "dpkg still lists the package after purging it"
  fi
  ;;
*)
  echo "usage: $0 installed|deb BUILD-DIR ON|OFF"
  exit 2
  ;;
esac

if [ $status -eq 0 ]; then echo "ok"; fi
exit $status
