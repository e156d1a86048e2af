#!/usr/bin/env bash
# The tool's records in the Application event log, under Wine, read back:
#   test-event-log.sh WINE-RUN ORVANE12-CLI.EXE ORVANE12-TEST-EVENT-TEXT.EXE
# Wine keeps no event log (its ReportEventW takes the event and prints it to its debug
# channels, and ReadEventLogW reads nothing), so the records are read where Wine puts them:
# the call's event type and ID (channel advapi) and its insertion strings (channel eventlog).
# The source is registered in the build's Wine prefix as the installers register it, with the
# tool as its message file, and each record's text is then made as the Event Viewer makes it,
# from the registration (orvane12-test-event-text). A successful and a failed update each
# leave one record; check leaves none. The registration is removed again at the end.
set -uo pipefail
wine_run="$1"
cli="$2"
event_text="$3"
source_name="ORVANE-12 FW-Updater"
key="HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\$source_name"
tmp="$(mktemp -d /tmp/orvane12-event-log-test-XXXXXX)"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
cleanup() {
  "$wine_run" reg.exe delete "$key" /f >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

"$wine_run" reg.exe add "$key" /v EventMessageFile /t REG_EXPAND_SZ /d "$(windows_path "$cli")" /f \
  >"$tmp/reg.log" 2>&1 || { cat "$tmp/reg.log"; echo "FAIL: cannot register the source"; exit 1; }
"$wine_run" reg.exe add "$key" /v TypesSupported /t REG_DWORD /d 7 /f >>"$tmp/reg.log" 2>&1 ||
  { cat "$tmp/reg.log"; echo "FAIL: cannot register the source's types"; exit 1; }

# run NAME ARGS...: the tool against the simulated speakerphone with Wine's event-log
# channels on; its records in $tmp/NAME.records, one per line: TYPE ID (as Wine prints them)
# then the strings, separated by tabs. The tool's exit code in $rc.
run() {
  local name="$1"
  shift
  rc=0
  ORVANE12_TEST_TIMINGS=1 WINEDEBUG="-all,fixme+advapi,+eventlog" \
    "$wine_run" "$cli" --simulate "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || rc=$?
  # The call's line, then one line per insertion string in order, each L"..." as Wine
  # escapes it (the strings here have no quotes or backslashes).
  awk '
    /:fixme:advapi:ReportEventW / {
      if (record != "") print record
      split($0, args, ",")
      record = args[2] "\t" args[4]
      next
    }
    /:(trace|warn|err):eventlog:ReportEventW L"/ {
      text = $0
      sub(/^[^"]*"/, "", text)
      sub(/"$/, "", text)
      record = record "\t" text
    }
    END { if (record != "") print record }' "$tmp/$name.err" >"$tmp/$name.records"
}

# expect_record NAME TYPE ID RESULT RESULT-NAME VERIFIED FIRST-LINE: the one record of run NAME.
expect_record() {
  local name="$1" type="$2" id="$3" result="$4" result_name="$5" verified="$6" first="$7"
  local count
  count="$(wc -l <"$tmp/$name.records")"
  if [ "$count" -ne 1 ]; then
    fail "$name: $count records instead of one"
    cat "$tmp/$name.err"
    return
  fi
  local fields=()
  IFS=$'\t' read -r -a fields <"$tmp/$name.records"
  # Wine prints them in hexadecimal (0x0004, 0x00000001).
  [ "$((fields[0]))" = "$type" ] || fail "$name: event type ${fields[0]}, not $type"
  [ "$((fields[1]))" = "$id" ] || fail "$name: event ID ${fields[1]}, not $id"
  [ "${#fields[@]}" -eq 11 ] || fail "$name: $((${#fields[@]} - 2)) insertion strings, not 9: ${fields[*]}"
  [ "${fields[2]}" = virtual-1 ] || fail "$name: path ${fields[2]}"
  [ "${fields[3]}" = "$result" ] || fail "$name: result ${fields[3]}, not $result"
  [ "${fields[4]}" = "$result_name" ] || fail "$name: result name ${fields[4]}, not $result_name"
  [ "${fields[5]}" = "TIPA=100 UAMC=1.03 FWUP=1.03 FQI=100 AGPF=100" ] ||
    fail "$name: versions before ${fields[5]}"
  [ "${fields[7]}" = "UAMC=1.04 FWUP=1.04" ] || fail "$name: image ${fields[7]}"
  [ "${fields[8]}" = "$verified" ] || fail "$name: verified ${fields[8]}, not $verified"
  [[ "${fields[9]}" =~ ^[0-9]+$ ]] || fail "$name: duration ${fields[9]}"
  [ "${fields[10]}" = orvane12-cli.exe ] || fail "$name: program ${fields[10]}"
  # As the Event Viewer shows it, through the registered source's message file.
  # (Its standard output is a Windows text stream: each line end comes out as CR LF.)
  "$wine_run" "$event_text" "$source_name" "$id" "${fields[@]:2}" >"$tmp/$name.crlf" 2>&1 ||
    { cat "$tmp/$name.crlf"; fail "$name: no text through the registered source"; return; }
  tr -d '\r' <"$tmp/$name.crlf" >"$tmp/$name.text"
  [ "$(head -n 1 "$tmp/$name.text")" = "$first" ] ||
    fail "$name: the text begins $(head -n 1 "$tmp/$name.text")"
  grep -qxF "Versions before: ${fields[5]}" "$tmp/$name.text" &&
    grep -qxF "Versions after: ${fields[6]}" "$tmp/$name.text" &&
    grep -qxF "Program: orvane12-cli.exe" "$tmp/$name.text" ||
    { cat "$tmp/$name.text"; fail "$name: the text lacks the record's values"; }
}

run updated --json update
[ "$rc" -eq 0 ] || { cat "$tmp/updated.out" "$tmp/updated.err"; fail "the update ended with $rc"; }
expect_record updated 4 1 0 ok yes \
  "The firmware of the ORVANE-12 speakerphone at virtual-1 was updated."
grep -qF $'\tTIPA=100 UAMC=1.04 FWUP=1.04 FQI=100 AGPF=100\t' "$tmp/updated.records" ||
  fail "the update's record lacks the versions after: $(cat "$tmp/updated.records")"

run failed --sim-fault refuse-switch --json update
[ "$rc" -eq 4 ] || { cat "$tmp/failed.out" "$tmp/failed.err"; fail "the failed update ended with $rc"; }
expect_record failed 1 2 -13 ERR_DEVICE_STATUS not-checked \
  "The firmware update of the ORVANE-12 speakerphone at virtual-1 failed: ERR_DEVICE_STATUS (-13)."
grep -qF $'\t(not read)\t' "$tmp/failed.records" || fail "the failure's record reads versions after"

run checked --json check
[ "$rc" -eq 1 ] || fail "check ended with $rc"
[ ! -s "$tmp/checked.records" ] || fail "check left a record: $(cat "$tmp/checked.records")"

[ $status -eq 0 ] && echo "ok"
exit $status
