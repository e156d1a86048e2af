#!/usr/bin/env bash
# Records the traces in this folder again, with the tool of a build folder:
#   tests/traces/record.sh build
# Each is a whole run of orvane12-cli --simulate with the shortened waits. The image is
# written once and kept, so that the replays do not depend on the image generator.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: $0 BUILD-DIR}" && pwd)"
cli="$build/cli/orvane12-cli"
cd "$here"
if [ ! -f small-image.bin ]; then
  "$build/tools/orvane12-imagegen" image small-image.bin uamc:30000:1.04 fwup:5000:1.04
fi
export ORVANE12_TEST_TIMINGS=1
record() {
  local name="$1"; shift
  local status=0
  "$cli" --simulate --trace "$name.pcapng" "$@" >/dev/null 2>&1 || status=$?
  echo "$name.pcapng: exit code $status, $(stat -c %s "$name.pcapng") bytes"
}
# A whole update: versions, the switch, the transfer, the switch back, the read-back.
record update update --image small-image.bin
# Failed updates: the device leaves in the middle of the first component, or refuses
# to restart in update mode.
record update-vanished --sim-fault vanish update --image small-image.bin
record update-refused --sim-fault refuse-switch update --image small-image.bin
# A few commands: the five version reads, and a setting read back in three reports.
record versions versions
record command-44 command 44 --params 01
