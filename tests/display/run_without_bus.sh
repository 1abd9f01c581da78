#!/usr/bin/env bash
# Corvenna started where there is no session bus (DBUS_SESSION_BUS_ADDRESS unset, none in the
# runtime folder) on a display of its own (Xvfb), with dbus-launch installed: libdbus would start
# a bus for it, and that bus would stay. After a press and closing the preview, no process that
# the program started, directly or not, may be left. Then a session that has a bus, named by the
# variable or found in the runtime folder, must still be used: the program connects to it.
#
# Usage: run_without_bus.sh PROGRAM CLOSE-WINDOW-HELPER
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PROGRAM CLOSE-WINDOW-HELPER" >&2
    exit 2
fi
program=$(realpath -- "$1")
close_window=$(realpath -- "$2")

# Bounded waits, in seconds, with room for a loaded machine and a first office start.
startup_wait=180
run_wait=180
window_wait=60
exit_wait=60

started=$SECONDS
say() { echo "bus test [$((SECONDS - started))s]: $*"; }
fail() {
    echo "bus test: FAILED: $*" >&2
    exit 1
}

for tool in Xvfb dbus-launch dbus-daemon dbus-send xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -x "$program" ] || fail "no program at $program"
[ -x "$close_window" ] || fail "no window-closing helper at $close_window"

root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-nobus.XXXXXX")
xvfb_pid=""
bus_pid=""
program_pid=""

# Processes that carry the run's mark in their environment: the program and whatever it started,
# however far down (the display and the test's own bus have none).
leftovers() {
    grep -lsF -- "CORVENNA_BUS_TEST_ROOT=$root" /proc/[0-9]*/environ 2>/dev/null |
        sed -n 's#^/proc/\([0-9]*\)/environ$#\1#p' | grep -vx "$$" || true
}
describe() {
    local pid
    for pid in "$@"; do
        echo "  $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}

# Whatever happens, the display, the bus, the program and anything it left are ended, by id.
cleanup() {
    local status=$?
    set +e
    trap - EXIT
    if [ "$status" -ne 0 ] && [ -s "$root/program.log" ]; then
        echo "bus test: the program's output:" >&2
        tail -n 40 "$root/program.log" >&2
    fi
    local pid
    for pid in $program_pid $(leftovers); do
        kill -KILL "$pid" 2>/dev/null
    done
    [ -z "$program_pid" ] || wait "$program_pid" 2>/dev/null
    for pid in $bus_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$root"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# shellcheck source=tests/display/program-windows.sh
. "$(dirname "$0")/program-windows.sh"

no_error_box() {
    [ -z "$(windows_titled 'Application Error')" ] || fail "the program showed an error report"
}

# start_program RUNTIME [VARIABLE=VALUE...]: starts the program with fresh settings and working
# files, the given runtime folder, DBUS_SESSION_BUS_ADDRESS unset unless given, and the run's mark.
start_program() {
    local runtime=$1
    shift
    rm -rf "$root/config" "$root/work"
    mkdir -m 700 "$root/config" "$root/work"
    (
        cd "$root"
        unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
        export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
        export XDG_RUNTIME_DIR="$runtime" TEMP="$root/work" PATH="$root/bin:$PATH"
        export CORVENNA_BUS_TEST_ROOT="$root"
        exec env "$@" "$program"
    ) >"$root/program.log" 2>&1 &
    program_pid=$!
}

# end_program WINDOW|--signal: closes the window (which ends the program) or sends it SIGTERM, as
# a desktop logout does, and waits for the program to go.
end_program() {
    if [ "$1" = --signal ]; then
        kill -TERM "$program_pid"
    else
        "$close_window" "$1" || fail "could not ask window $1 to close"
    fi
    local deadline=$((SECONDS + exit_wait)) status=0
    while program_running; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the program still runs ${exit_wait}s after the close"
        sleep 0.1
    done
    wait "$program_pid" || status=$?
    program_pid=""
    [ "$status" -eq 0 ] || fail "the program exited with status $status"
}

# no_leftovers WHEN: nothing the program started outlives it; one killed with it may take a
# moment to leave the process table.
no_leftovers() {
    local deadline=$((SECONDS + 5)) remaining
    remaining=$(leftovers)
    while [ -n "$remaining" ] && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.1
        remaining=$(leftovers)
    done
    [ -z "$remaining" ] ||
        fail "processes outlived the program $1:"$'\n'"$(describe $remaining)"
}

# connected_to ADDRESS PID: the bus at ADDRESS has a connection of process PID.
connected_to() {
    local name
    for name in $(dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.ListNames 2>/dev/null |
        sed -n 's/^ *string "\(:[0-9.]*\)"$/\1/p'); do
        dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.GetConnectionUnixProcessID string:"$name" 2>/dev/null |
            grep -qx " *uint32 $2" && return 0
    done
    return 1
}

# --- the display, and what the program is given ----------------------------------------------

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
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
say "Xvfb runs on display $DISPLAY"

# The home page the program may open goes to a stand-in browser that only notes it.
mkdir -m 700 "$root/cache" "$root/runtime" "$root/bin"
printf '#!/bin/sh\necho "$*" >>"%s/opened-addresses.txt"\n' "$root" >"$root/bin/xdg-open"
chmod +x "$root/bin/xdg-open"

# --- no session bus: a press, then the preview closed ----------------------------------------

start_program "$root/runtime"
wait_for "$startup_wait" "main window" new_window Corvenna
main=$window
say "the program runs without a session bus (process $program_pid)"
# "Start Creating Template": client x 8..528, y 42..69.
xdotool mousemove --window "$main" 268 55 click 1
wait_for "$run_wait" "preview window" new_window Corvenna "$main"
preview=$window
say "the press showed the preview"
end_program "$preview"
no_leftovers "without a session bus"
say "nothing outlived the program without a session bus"

# The starts below need no office: Qt reaches for the bus as it starts, before the start-up check,
# which finds no office here and shows its message until the program is ended.
no_office="CORVENNA_OFFICE_PROGRAM=$root/no-office"

# An empty address is no address to libdbus either.
start_program "$root/runtime" DBUS_SESSION_BUS_ADDRESS= "$no_office"
wait_for "$startup_wait" "the start-up check's message" new_window Corvenna
end_program --signal
no_leftovers "with an empty bus address"
say "nothing outlived the program with an empty bus address"

# --- a session bus: the program still uses it ------------------------------------------------

# The user's bus where libdbus looks when the variable is unset: a socket in the runtime folder.
mkdir -m 700 "$root/runtime-with-bus"
bus_address="unix:path=$root/runtime-with-bus/bus"
dbus-daemon --session --nofork --nopidfile \
    --address="$bus_address" >"$root/bus.log" 2>&1 &
bus_pid=$!
wait_for_bus() { dbus-send --bus="$bus_address" --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId 2>/dev/null; }
deadline=$((SECONDS + 30))
until wait_for_bus; do
    kill -0 "$bus_pid" 2>/dev/null || fail "the session bus did not start: $(cat "$root/bus.log")"
    [ "$SECONDS" -lt "$deadline" ] || fail "the session bus did not answer in 30s"
    sleep 0.1
done

for way in "runtime folder" "variable"; do
    if [ "$way" = variable ]; then
        start_program "$root/runtime" DBUS_SESSION_BUS_ADDRESS="$bus_address" "$no_office"
    else
        start_program "$root/runtime-with-bus" "$no_office"
    fi
    wait_for "$startup_wait" "connection of the program to the bus named by the $way" \
        connected_to "$bus_address" "$program_pid"
    say "the program uses the session bus named by the $way"
    end_program --signal
    no_leftovers "with the bus named by the $way"
done

say "passed"
