#!/bin/sh
# The Windows installer under Wine: a silent install puts both programs in Program Files,
# a Start menu entry and the uninstall entry of Apps & Features; the entry's target starts
# the program; a silent uninstall leaves none of it behind.
#   test-installer.sh WINE_RUN_GUI WINE_PREFIX SETUP.exe LNK_TARGET.exe
set -u
run="$1"
prefix="$2"
setup="$3"
lnk_target="$4"
dir='C:\Program Files\ORVANE-12 FW-Updater'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVANE-12 FW-Updater'
shortcut='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\ORVANE-12 FW-Updater.lnk'
passes=0
failures=0
check() {  # check DESCRIPTION COMMAND...
  what="$1"; shift
  if "$@"; then
    echo "ok: $what"; passes=$((passes + 1))
  else
    echo "FAILED: $what"; failures=$((failures + 1))
  fi
}
unix_path() { WINEPREFIX="$prefix" WINEDEBUG=-all winepath -u "$1" 2>/dev/null; }
exists() { [ -f "$(unix_path "$1")" ]; }
missing() { [ ! -e "$(unix_path "$1")" ]; }

# The uninstaller runs a copy of itself and ends: wait for every process of the prefix.
export ORVANE12_WINE_WAIT=1
check "silent install" "$run" "$setup" /S
for file in orvane12-updater.exe orvane12-cli.exe uninstall.exe; do
  check "installed $file" exists "$dir\\$file"
done
check "Start menu entry" exists "$shortcut"
target="$("$run" "$lnk_target" "$shortcut" | tr -d '\r')"
check "the entry starts the desktop program ($target)" \
  [ "$target" = "$dir\\orvane12-updater.exe" ]
version="$("$run" "$target" --version | tr -d '\r')"
check "the entry's target runs: $version" [ "$version" = "orvane12-updater 1.0.0.0" ]
entry="$("$run" reg.exe query "$key" | tr -d '\r')"
for value in "DisplayName    REG_SZ    ORVANE-12 FW-Updater" "DisplayVersion    REG_SZ    1.0.0.0" \
             "UninstallString    REG_SZ    \"$dir\\uninstall.exe\"" \
             "QuietUninstallString    REG_SZ    \"$dir\\uninstall.exe\" /S"; do
  check "uninstall entry: $value" sh -c 'printf "%s\n" "$1" | grep -qF -- "$2"' _ "$entry" "$value"
done

check "silent uninstall" "$run" "$dir\\uninstall.exe" /S
check "the programs' folder is gone" missing "$dir"
check "the Start menu entry is gone" missing "$shortcut"
check "the uninstall entry is gone" sh -c '! "$1" reg.exe query "$2" >/dev/null 2>&1' _ "$run" "$key"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
