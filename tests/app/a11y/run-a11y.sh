#!/bin/sh
# run-a11y.sh PYTHON TEST.py DEMO: runs an accessibility test against the demo as a screen
# reader meets it, on a private X display (Xvfb -displayfd, with openbox) and a private
# D-Bus session with the accessibility bus of its own (at-spi-bus-launcher, which starts
# the registry), so that nothing else on the machine is reached or disturbs it.
set -eu
python="$1"
test="$2"
demo="$3"
work="$(mktemp -d)"
xvfb_pid=
wm_pid=
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
while [ ! -s "$work/display" ]; do
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "run-a11y: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=":$(head -n1 "$work/display")"
# A window manager, as a user has: it gives the keyboard focus to the window shown and
# back to the main window when a dialog closes.
DISPLAY="$DISPLAY" openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# The program's single-instance lock and the buses' sockets in a runtime directory of the
# run's own; no settings of the user's are read.
mkdir -m 700 "$work/runtime" "$work/config"
XDG_RUNTIME_DIR="$work/runtime"
XDG_CONFIG_HOME="$work/config"
export DISPLAY XDG_RUNTIME_DIR XDG_CONFIG_HOME
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# Not exec'd: the trap ends Xvfb and the window manager afterwards.
dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  status=0
  "$0" "$1" "$2" || status=$?
  kill "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  exit $status' "$python" "$test" "$demo"
