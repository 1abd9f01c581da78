#!/usr/bin/env bash
# Runs a command on an X display of its own (Xvfb, no window manager) of the given screen size,
# with a session bus of its own as a desktop has, and ends both, by their ids, when it is done.
# The command's status is the script's.
#
# Usage: on_own_display.sh WIDTHxHEIGHT COMMAND [ARGUMENT...]
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 WIDTHxHEIGHT COMMAND [ARGUMENT...]" >&2
    exit 2
fi
screen=$1
shift

fail() {
    echo "own display: FAILED: $*" >&2
    exit 1
}
for tool in Xvfb dbus-daemon xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-own-display.XXXXXX")
xvfb_pid=""
bus_pid=""
cleanup() {
    local status=$?
    set +e
    trap - EXIT
    if [ -n "$bus_pid" ]; then
        kill "$bus_pid" 2>/dev/null
        wait "$bus_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$root"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Xvfb picks a free display number and writes it to the descriptor -displayfd names once it
# accepts connections. The file is there before Xvfb, so that the wait can read it at once.
: >"$root/display-number"
: >"$root/bus-address"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset \
    3>"$root/display-number" >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until [ -n "$(tr -dc 0-9 <"$root/display-number")" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$root/xvfb.log")"
    [ "$SECONDS" -lt "$deadline" ] || fail "Xvfb gave no display number in 30s"
    sleep 0.1
done
DISPLAY=":$(tr -dc 0-9 <"$root/display-number")"
export DISPLAY

# A bare session bus: it starts no service on demand (the accessibility bus, a portal), so that
# nothing outlives the run and no question of Qt's waits for a service being started.
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$root/bus.conf" --nofork --nopidfile --print-address=3 \
    3>"$root/bus-address" >"$root/bus.log" 2>&1 &
bus_pid=$!
deadline=$((SECONDS + 30))
until [ -s "$root/bus-address" ]; do
    kill -0 "$bus_pid" 2>/dev/null || fail "the session bus did not start: $(cat "$root/bus.log")"
    [ "$SECONDS" -lt "$deadline" ] || fail "the session bus gave no address in 30s"
    sleep 0.1
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus-address")
export DBUS_SESSION_BUS_ADDRESS

unset WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
