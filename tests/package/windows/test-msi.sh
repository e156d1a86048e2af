#!/bin/sh
# The MSI package under Wine's msiexec, silent throughout (/qn): an older package (the same
# programs, made as 0.9.0.0) installs both programs in Program Files with the Start menu
# entry, the entry of Apps & Features with its version and publisher, the programs' event
# log source and the folder of the speakerphones' locks (made anew over what a user put
# there); the new package replaces it (a major upgrade: one entry, the new version), and
# with ACCEPTEULA=1 accepts the licence for every user; the older one is then refused; an
# uninstall leaves nothing behind. Beside the NSIS installer's copy the package is refused,
# and the NSIS installer refuses to install beside the package's.
#   test-msi.sh WINE_RUN_GUI WINE_PREFIX NEW.msi OLD.msi LNK_TARGET.exe [SETUP.exe]
# Wine's msiexec leaves two things to Windows: a per-machine package's Start menu entry
# lands in the user's Start menu (its ProgramMenuFolder is always the user's), and a
# launch condition's message reaches no log; the condition's refusal is seen all the same.
set -u
run="$1"
prefix="$2"
new="$3"
old="$4"
lnk_target="$5"
setup="${6:-}"
. "$(dirname "$0")/wine-checks.sh"
dir='C:\Program Files\ORVANE-12 FW-Updater'
locks='C:\ProgramData\ORVANE-12 FW-Updater'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
log='C:\orvane12-msi-test.log'
# Linux keeps the low 8 bits of a Windows exit code: 1603 (ERROR_INSTALL_FAILURE) is 67.
INSTALL_FAILURE=67
new_code="$(product_code "$new")"
old_code="$(product_code "$old")"

forget_installations "$new" "$old"
locks_unix="$(unix_path "$locks")"
log_unix="$(unix_path "$log")"
export ORVANE12_WINE_WAIT=1

# msi NAME ARGUMENTS...: msiexec, silent, its log in $out/NAME.log.
msi() {
  name="$1"; shift
  rm -f "$log_unix"
  tool "$name" msiexec "$@" /qn /l*v "$log"
  tr -d '\000\r' < "$log_unix" > "$out/$name.log" 2>/dev/null
}
# The Start menu entry: the machine's on Windows, the user's under Wine.
start_menu_entry() {
  for entry in "$(unix_path 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs')/ORVANE-12 FW-Updater.lnk" \
               "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/"ORVANE-12 FW-Updater.lnk"; do
    [ -f "$entry" ] && { echo "$entry"; return 0; }
  done
  return 1
}

if [ -n "$setup" ]; then
  check "the NSIS installer's copy, for the refusal" "$run" "$setup" /S
  msi beside_nsis /i "$(windows_path "$new")"
  check "beside the NSIS installer's copy: the package is refused (1603)" \
    rc beside_nsis "$INSTALL_FAILURE"
  check "beside the NSIS installer's copy: the package found it" \
    has "$out/beside_nsis.log" "NSIS_INSTALLATION = \"$dir\\uninstall.exe"
  check "beside the NSIS installer's copy: nothing of the package" no_key "$uninstall\\$new_code"
  check "the NSIS installer's copy uninstalled" "$run" "$dir\\uninstall.exe" /S
fi

mkdir -p "$locks_unix/locks"
: > "$locks_unix/locks/orvane12-left-by-a-user.lock"
: > "$locks_unix/left-by-a-user"
msi old /i "$(windows_path "$old")"
check "install of the older package" rc old 0
for file in orvane12-updater.exe orvane12-cli.exe; do
  check "installed $file" exists "$dir\\$file"
done
check "Apps & Features: its name" has_value "$uninstall\\$old_code" DisplayName REG_SZ "ORVANE-12 FW-Updater"
check "Apps & Features: the older version" has_value "$uninstall\\$old_code" DisplayVersion REG_SZ 0.9.0.0
check "Apps & Features: the publisher" has_value "$uninstall\\$old_code" Publisher REG_SZ ORVANE-12
check "event log source: the tool's messages" \
  has_value "$event_log_key" EventMessageFile REG_EXPAND_SZ "$dir\\orvane12-cli.exe"
check "event log source: error, warning and information" \
  has_value "$event_log_key" TypesSupported REG_DWORD 0x7
check "the lock folder is made" [ -d "$locks_unix/locks" ]
check "the custom action made it with its access list" \
  has "$out/old.log" "ORVANE-12 FW-Updater: made $locks\\locks with its access list"
check "what the user had put in it is gone" \
  sh -c '[ ! -e "$1/locks/orvane12-left-by-a-user.lock" ] && [ ! -e "$1/left-by-a-user" ]' _ "$locks_unix"
check "without ACCEPTEULA the licence is not accepted for the users" no_key "$settings_key"
check "Start menu entry" start_menu_entry
entry="$(start_menu_entry)"
target="$("$run" "$lnk_target" "$(windows_path "$entry")" | tr -d '\r')"
check "the entry starts the desktop program ($target)" [ "$target" = "$dir\\orvane12-updater.exe" ]

if [ -n "$setup" ]; then
  rm -f "$log_unix"
  tool nsis_beside "$setup" /S "/LOG=$log"
  check "beside the package's copy: the NSIS installer refuses (exit code 2)" rc nsis_beside 2
  check "beside the package's copy: the NSIS installer says why" \
    has "$log_unix" "Refused: ORVANE-12 FW-Updater is installed by its Windows Installer package ($old_code); uninstall that first."
  check "beside the package's copy: no NSIS entry" \
    no_key "$uninstall\\ORVANE-12 FW-Updater"
fi

# The newer package replaces the older one; an administrator accepts the licence for the
# users.
msi upgrade /i "$(windows_path "$new")" ACCEPTEULA=1
check "major upgrade" rc upgrade 0
check "upgrade: the older product is gone" no_key "$uninstall\\$old_code"
check "upgrade: Apps & Features says the new version" \
  has_value "$uninstall\\$new_code" DisplayVersion REG_SZ 1.0.0.0
direct entries reg.exe query "$uninstall" /s
check "upgrade: one entry in Apps & Features" \
  [ "$(grep -c 'DisplayName    REG_SZ    ORVANE-12 FW-Updater' "$out/entries.out")" = 1 ]
for file in orvane12-updater.exe orvane12-cli.exe; do
  check "upgrade: $file is there" exists "$dir\\$file"
done
check "upgrade: the event log source is there" \
  has_value "$event_log_key" EventMessageFile REG_EXPAND_SZ "$dir\\orvane12-cli.exe"
check "ACCEPTEULA=1: the licence is accepted for every user" \
  has_value "$settings_key" LicenceAccepted REG_DWORD 0x1
check "upgrade: the lock folder is there" [ -d "$locks_unix/locks" ]

# The older package after the newer: refused, with the message its launch condition gives.
msi downgrade /i "$(windows_path "$old")"
check "the older package is refused (1603)" rc downgrade "$INSTALL_FAILURE"
check "the older package saw the newer one" \
  has "$out/downgrade.log" "WIX_DOWNGRADE_DETECTED = $new_code"
check "the older package's refusal says why" \
  sh -c 'msiinfo export "$1" LaunchCondition | grep -qF "NOT WIX_DOWNGRADE_DETECTED	A newer version of ORVANE-12 FW-Updater is already installed. Uninstall it first to install this older one."' _ "$old"
check "refused: the newer one stays" has_value "$uninstall\\$new_code" DisplayVersion REG_SZ 1.0.0.0
check "refused: the older one is not installed" no_key "$uninstall\\$old_code"

: > "$locks_unix/locks/orvane12-left-over.lock"
msi remove /x "$(windows_path "$new")"
check "uninstall" rc remove 0
check "the programs' folder is gone" missing "$dir"
check "the lock folder is gone, with the lock files" [ ! -e "$locks_unix" ]
check "the Start menu entry is gone" not start_menu_entry
check "the Apps & Features entry is gone" no_key "$uninstall\\$new_code"
check "the event log source is gone" no_key "$event_log_key"
check "the licence's acceptance is gone" no_key "$settings_key"

rm -f "$log_unix"
report
