#!/bin/sh
# The Windows installer under Wine. A silent install of an older build (the same programs,
# the installer made as 0.9.0.0) puts both programs in Program Files, a Start menu entry,
# the uninstall entry of Apps & Features and the programs' event log source, and makes the
# folder in which every user's programs take the speakerphones' locks (made anew over
# whatever a user put there before). While the installed program runs, in this session
# (its mutex) or as far as the installer can tell in another (its file in use), the new
# installer, silent, changes nothing, ends with exit code 2 and says why in its log. Once it
# has ended, the new installer replaces the old where it is: one entry, the new version,
# the new uninstaller; the entry's target starts the program. Run again, it repairs what
# went missing. A silent uninstall leaves none of it behind. Around it, the tool (CLI.exe,
# from the build) takes its lock where the folder is missing as a lock of this user's
# programs alone, and says so, and refuses a folder that the installer did not make
# instead of moving its lock elsewhere.
#   test-installer.sh WINE_RUN_GUI WINE_PREFIX SETUP.exe OLD_SETUP.exe LNK_TARGET.exe
#                     PROBE.exe CLI.exe [SIGNED_UNINSTALLER.exe]
# SIGNED_UNINSTALLER: the uninstaller as the build signed it (signing/); the one installed
# must be that very file.
# The interactive refusal (a question with Retry and Cancel) is not tried: nobody answers.
set -u
run="$1"
prefix="$2"
setup="$3"
old_setup="$4"
lnk_target="$5"
probe="$6"
cli="$7"
signed_uninstaller="${8:-}"
. "$(dirname "$0")/wine-checks.sh"
dir='C:\Program Files\ORVANE-12 FW-Updater'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVANE-12 FW-Updater'
shortcut='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\ORVANE-12 FW-Updater.lnk'
locks='C:\ProgramData\ORVANE-12 FW-Updater'
log='C:\orvane12-setup-test.log'

forget_installations
log_unix="$(unix_path "$log")"
rm -f "$log_unix"
default_logs() { ls "$prefix"/drive_c/users/*/Temp/"ORVANE-12 FW-Updater setup.log" \
  "$prefix"/drive_c/users/*/AppData/Local/Temp/"ORVANE-12 FW-Updater setup.log" 2>/dev/null; }
default_logs | while read -r file; do rm -f "$file"; done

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
check "silent install of the older build" "$run" "$old_setup" /S
for file in orvane12-updater.exe orvane12-cli.exe uninstall.exe; do
  check "installed $file" exists "$dir\\$file"
done
check "Start menu entry" exists "$shortcut"
check "uninstall entry: the older version" has_value "$key" DisplayVersion REG_SZ 0.9.0.0
check "event log source: the tool's messages" \
  has_value "$event_log_key" EventMessageFile REG_EXPAND_SZ "$dir\\orvane12-cli.exe"
check "event log source: error, warning and information" \
  has_value "$event_log_key" TypesSupported REG_DWORD 0x7
check "the lock folder is made" [ -d "$locks_unix/locks" ]
check "what the user had put in it is gone" \
  sh -c '[ ! -e "$1/locks/orvane12-left-by-a-user.lock" ] && [ ! -e "$1/left-by-a-user" ]' _ "$locks_unix"
check "without /LOG, the log is in %TEMP%" \
  sh -c 'grep -qF "Installed 0.9.0.0 in $1." "$2"' _ "$dir" "$(default_logs | head -n 1)"

installed_files() { for file in orvane12-updater.exe orvane12-cli.exe uninstall.exe; do
  sha256sum < "$(unix_path "$dir\\$file")"; done; }
installed_files > "$out/old.sums"

# The installed program runs (its licence waits for an answer): the new installer, silent,
# refuses, says why in its log and changes nothing.
# The prefix's programs started without a display (the checks above) end first: a Wine
# server still running from them would give the program no display for its window.
end_wine
ORVANE12_WINE_WAIT='' "$run" "$dir\\orvane12-updater.exe" > "$out/program.out" 2>&1 &
program=$!
check "the installed program runs (its mutex)" \
  direct waited "$probe" wait-mutex 'Local\ORVANE-12-FW-UPDATER-MUTEX' 120
direct running "$setup" /S "/LOG=$log"
check "while the program runs: refused with exit code 2" rc running 2
check "while the program runs: the log says why" \
  has "$log_unix" "Refused: ORVANE-12 FW-Updater is running ($dir); nothing was changed."
end_wine
wait "$program"

# A program of it runs in another session, where its mutex is not seen: its file is in
# use (held here as Windows holds a running program's file), which refuses as well.
: > "$out/hold.out"
direct_background hold "$probe" hold-image "$dir\\orvane12-cli.exe"
holder=$!
waited_for() { grep -q held "$out/hold.out"; }
check "the tool's file is held" wait_until waited_for
direct in_use "$setup" /S "/LOG=$log"
check "while its file is in use: refused with exit code 2" rc in_use 2
check "while its file is in use: the log says why" \
  has "$log_unix" "Refused: orvane12-cli.exe is in use: a program of ORVANE-12 FW-Updater runs, perhaps in another session ($dir); nothing was changed."
end_wine
wait "$holder"
installed_files > "$out/refused.sums"
check "refused: no installed file changed" cmp -s "$out/old.sums" "$out/refused.sums"
check "refused: the uninstall entry still says the older version" \
  has_value "$key" DisplayVersion REG_SZ 0.9.0.0

# The program has ended: the new installer replaces the old where it is.
check "silent upgrade" "$run" "$setup" /S "/LOG=$log"
check "upgrade: the log says what it replaced" \
  has "$log_unix" "Replacing the installed 0.9.0.0 in $dir."
check "upgrade: the uninstall entry says the new version" \
  has_value "$key" DisplayVersion REG_SZ 1.0.0.0
direct entries reg.exe query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s
check "upgrade: one entry in Apps & Features" \
  [ "$(grep -c 'DisplayName    REG_SZ    ORVANE-12 FW-Updater' "$out/entries.out")" = 1 ]
installed_files > "$out/new.sums"
check "upgrade: the uninstaller is the new one" \
  sh -c '[ "$(sed -n 3p "$1")" != "$(sed -n 3p "$2")" ]' _ "$out/old.sums" "$out/new.sums"
if [ -n "$signed_uninstaller" ]; then
  check "upgrade: the uninstaller installed is the signed one" \
    cmp -s "$signed_uninstaller" "$(unix_path "$dir\\uninstall.exe")"
fi
target="$("$run" "$lnk_target" "$shortcut" | tr -d '\r')"
check "the entry starts the desktop program ($target)" \
  [ "$target" = "$dir\\orvane12-updater.exe" ]
version="$("$run" "$target" --version | tr -d '\r')"
check "the entry's target runs: $version" [ "$version" = "orvane12-updater 1.0.0.0" ]
check "uninstall entry: its name" has_value "$key" DisplayName REG_SZ "ORVANE-12 FW-Updater"
check "uninstall entry: the publisher" has_value "$key" Publisher REG_SZ "ORVANE-12"
check "uninstall entry: the uninstaller" \
  has_value "$key" UninstallString REG_SZ "\"$dir\\uninstall.exe\""
check "uninstall entry: the silent uninstaller" \
  has_value "$key" QuietUninstallString REG_SZ "\"$dir\\uninstall.exe\" /S"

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

# The same version again repairs what went missing.
rm -f "$(unix_path "$dir\\orvane12-cli.exe")" "$(unix_path "$shortcut")"
direct broken reg.exe delete "$event_log_key" /f
check "silent repair" "$run" "$setup" /S "/LOG=$log"
check "repair: the log says so" has "$log_unix" "Repairing the installed 1.0.0.0 in $dir."
check "repair: the tool is back" exists "$dir\\orvane12-cli.exe"
check "repair: the Start menu entry is back" exists "$shortcut"
check "repair: the event log source is back" \
  has_value "$event_log_key" EventMessageFile REG_EXPAND_SZ "$dir\\orvane12-cli.exe"
installed_files > "$out/repaired.sums"
check "repair: the same files as the upgrade's" cmp -s "$out/new.sums" "$out/repaired.sums"

: > "$locks_unix/locks/orvane12-left-over.lock"
check "silent uninstall" "$run" "$dir\\uninstall.exe" /S "/LOG=$log"
check "uninstall: the log says so" has "$log_unix" "Uninstalled from $dir."
check "the programs' folder is gone" missing "$dir"
check "the lock folder is gone, with the lock files" [ ! -e "$locks_unix" ]
check "the Start menu entry is gone" missing "$shortcut"
check "the uninstall entry is gone" no_key "$key"
check "the event log source is gone" no_key "$event_log_key"

rm -f "$log_unix"
report
