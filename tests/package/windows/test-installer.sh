#!/bin/sh
# The Windows installer under Wine: a silent install puts both programs in Program Files,
# a Start menu entry and the uninstall entry of Apps & Features, and makes the folder in
# which every user's programs take the speakerphones' locks (made anew over whatever a user
# put there before); the entry's target starts the program; a silent uninstall leaves none
# of it behind. Around it, the tool (CLI.exe, from the build) takes its lock where the
# folder is missing as a lock of this user's programs alone, and says so, and refuses a
# folder that the installer did not make instead of moving its lock elsewhere.
#   test-installer.sh WINE_RUN_GUI WINE_PREFIX SETUP.exe LNK_TARGET.exe CLI.exe
set -u
run="$1"
prefix="$2"
setup="$3"
lnk_target="$4"
cli="$5"
dir='C:\Program Files\ORVANE-12 FW-Updater'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVANE-12 FW-Updater'
shortcut='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\ORVANE-12 FW-Updater.lnk'
locks='C:\ProgramData\ORVANE-12 FW-Updater'
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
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

has() { grep -qF -- "$2" "$1"; }
# Runs a tool: tool NAME EXE ARGUMENTS...; its exit code in $out/NAME.rc, its outputs in
# $out/NAME.out and $out/NAME.err.
tool() {
  name="$1"; shift
  "$run" "$@" > "$out/$name.out" 2> "$out/$name.err"
  echo $? > "$out/$name.rc"
  sed "s/^/  [$name] /" "$out/$name.out" "$out/$name.err"
}
rc() { [ "$(cat "$out/$1.rc")" = "$2" ]; }

# No installer yet: the tool takes its lock in the user's own folder and says that it holds
# off only this user's programs.
locks_unix="$(unix_path "$locks")"
[ -n "$locks_unix" ] && rm -rf "$locks_unix"
tool missing "$cli" --simulate --json versions
check "without the installer's folder: versions runs" rc missing 0
check "without the installer's folder: only this user's programs are held off, said" \
  has "$out/missing.err" "Only this user's programs are held off the speakerphone: the folder in which every user's programs meet, $locks\\locks, is missing"

# A user made the folder before the installation: the tool refuses it by name rather than
# moving its lock to the user's own folder; the update does not start.
mkdir -p "$locks_unix/locks"
: > "$locks_unix/locks/orvane12-left-by-a-user.lock"
: > "$locks_unix/left-by-a-user"
tool refused "$cli" --simulate --json update
check "a user's folder: the update is refused (exit 4)" rc refused 4
check "a user's folder: refused by name" \
  has "$out/refused.err" "the folder of the speakerphones' locks, $locks, is not as the installer makes it"
check "a user's folder: nothing is written" has "$out/refused.out" '"name":"no-lock"'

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

check "the lock folder is made" [ -d "$locks_unix/locks" ]
check "what the user had put in it is gone" \
  sh -c '[ ! -e "$1/locks/orvane12-left-by-a-user.lock" ] && [ ! -e "$1/left-by-a-user" ]' _ "$locks_unix"
# The installed tool takes its lock in the installer's folder: there it stays when let go.
# Wine keeps no owners or access lists of files, so under Wine the folder cannot be the
# administrators' as the installer makes it; the tool then refuses it by name. Either way
# it never goes on with a lock of this user's programs alone.
tool installed "$dir\\orvane12-cli.exe" --simulate --json versions
check "installed: versions runs" rc installed 0
check "installed: the lock is not this user's alone" \
  sh -c '! grep -qF "Only this user" "$1"' _ "$out/installed.err"
if has "$out/installed.err" "is not as the installer makes it"; then
  check "installed, under Wine: the installer's folder is refused by name" \
    has "$out/installed.err" "the folder of the speakerphones' locks, $locks, is not as the installer makes it (it does not belong to the administrators)"
else
  check "installed: the lock file is in the installer's folder" \
    sh -c 'ls "$1" | grep -q "^orvane12-.*[.]lock$"' _ "$locks_unix/locks"
fi

check "silent uninstall" "$run" "$dir\\uninstall.exe" /S
check "the programs' folder is gone" missing "$dir"
check "the lock folder is gone" [ ! -e "$locks_unix" ]
check "the Start menu entry is gone" missing "$shortcut"
check "the uninstall entry is gone" sh -c '! "$1" reg.exe query "$2" >/dev/null 2>&1' _ "$run" "$key"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
