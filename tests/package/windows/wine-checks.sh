# What the installers' tests under Wine share (sourced): checks that count, the prefix's
# files and registry, and programs run in the prefix. Needs run (wine-run-gui) and prefix
# for what is Wine's.
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
passes=0
failures=0
event_log_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\ORVANE-12 FW-Updater'
settings_key='HKLM\Software\ORVANE-12 FW-Updater'

check() {  # check DESCRIPTION COMMAND...
  what="$1"; shift
  if "$@"; then
    echo "ok: $what"; passes=$((passes + 1))
  else
    echo "FAILED: $what"; failures=$((failures + 1))
  fi
}
report() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}

unix_path() { WINEPREFIX="$prefix" WINEDEBUG=-all winepath -u "$1" 2>/dev/null; }
windows_path() { WINEPREFIX="$prefix" WINEDEBUG=-all winepath -w "$1" 2>/dev/null; }
exists() { [ -f "$(unix_path "$1")" ]; }
missing() { [ ! -e "$(unix_path "$1")" ]; }
has() { grep -qF -- "$2" "$1"; }
not() { ! "$@"; }

# Runs a program with a display: tool NAME EXE ARGUMENTS...; its exit code in $out/NAME.rc,
# its outputs in $out/NAME.out and $out/NAME.err.
tool() {
  name="$1"; shift
  "$run" "$@" > "$out/$name.out" 2> "$out/$name.err"
  echo $? > "$out/$name.rc"
  sed "s/^/  [$name] /" "$out/$name.out" "$out/$name.err"
}
rc() {
  [ "$(cat "$out/$1.rc")" = "$2" ] && return 0
  echo "  [$1] exit code $(cat "$out/$1.rc"), not $2"
  return 1
}

# As tool, without a display of its own and without ending the prefix's other programs
# (wine-run-gui ends them all when its program ends): for a console program, or a silent
# installer, while a program of the prefix runs. True when it ended with 0.
wine_direct() {
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    wine "$@"
}
direct() {
  name="$1"; shift
  wine_direct "$@" > "$out/$name.out" 2> "$out/$name.err"
  echo $? > "$out/$name.rc"
  rc "$name" 0
}
# The same, in the background: direct_background NAME EXE ARGUMENTS...
direct_background() {
  name="$1"; shift
  wine_direct "$@" > "$out/$name.out" 2> "$out/$name.err" &
}
# Ends every program of the prefix.
end_wine() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver --wait 2>/dev/null || true
}
# Waits until the command is true (a bound against hangs of 120 s, nothing timed).
wait_until() {
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 1200 ] || return 1
    sleep 0.1
  done
}

# has_value KEY NAME TYPE VALUE: the registry value, as reg.exe shows it.
has_value() {
  wine_direct reg.exe query "$1" /v "$2" > "$out/value.out" 2>/dev/null || return 1
  [ "$(tr -d '\r' < "$out/value.out" | sed -n "s/^    $2    $3    //p")" = "$4" ]
}
no_key() { ! wine_direct reg.exe query "$1" > /dev/null 2>&1; }

# The Windows installer's product code of an MSI package.
product_code() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }'; }

# A run that failed half-way leaves nothing for this one: what either installer makes goes,
# and the MSI packages given are uninstalled.
forget_installations() {
  # Made as the display's programs need it, by a first program.
  "$run" cmd.exe /c exit > /dev/null 2>&1
  for package in "$@"; do
    code="$(product_code "$package")"
    if ! no_key "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code"; then
      "$run" msiexec /x "$code" /qn > /dev/null 2>&1
    fi
  done
  # (No shell variable is local: these names must not be the tests' own.)
  for forgotten_key in 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ORVANE-12 FW-Updater' \
                       "$event_log_key" "$settings_key"; do
    wine_direct reg.exe delete "$forgotten_key" /f > /dev/null 2>&1
  done
  for forgotten_path in 'C:\Program Files\ORVANE-12 FW-Updater' 'C:\ProgramData\ORVANE-12 FW-Updater' \
                          'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\ORVANE-12 FW-Updater.lnk'; do
    forgotten_unix="$(unix_path "$forgotten_path")"
    [ -n "$forgotten_unix" ] && rm -rf "$forgotten_unix"
  done
  rm -f "$prefix"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/"ORVANE-12 FW-Updater.lnk"
  end_wine
}
