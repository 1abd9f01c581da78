#!/usr/bin/env bash
# Corvenna as a screen reader meets it: the program runs on a display of its own (Xvfb; Qt's
# accessibility bridge needs a real platform, the offscreen one has none) with its accessibility
# always on, on a private session bus with the desktop's accessibility bus (at-spi2-core). A
# small client (screen_reader.py, on Debian's python3 with pyatspi) reads the program's tree
# over that bus and drives it through it: the six fields by their names, the label run, the
# preview's sheet and scroll bars, the message boxes and the save dialog. Then closing the
# preview must end the program, and nothing it or the bus started may be left.
#
# Usage: run_on_bus.sh PROGRAM CLOSE-WINDOW-HELPER
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    if [ $# -ne 2 ]; then
        echo "usage: $0 PROGRAM CLOSE-WINDOW-HELPER" >&2
        exit 2
    fi
    fail() {
        echo "accessibility test: FAILED: $*" >&2
        exit 1
    }
    for tool in dbus-run-session Xvfb xdotool; do
        command -v "$tool" >/dev/null ||
            fail "$tool is not installed (scripts/setup.sh installs it)"
    done
    [ -x /usr/libexec/at-spi-bus-launcher ] ||
        fail "at-spi2-core is not installed (scripts/setup.sh installs it)"
    # Debian's own python3, whatever python3 comes first on the PATH: pyatspi is a Debian package.
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
        fail "/usr/bin/python3 has no pyatspi (scripts/setup.sh installs python3-pyatspi)"

    # Everything of this run, the buses' sockets included, lives in one temporary folder.
    root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-bus.XXXXXX")
    leftovers() {
        # Processes that carry this run's folder in their environment: the program, its office,
        # the display, the buses and the accessibility services they started.
        grep -lsF -- "$root" /proc/[0-9]*/environ 2>/dev/null |
            sed -n 's#^/proc/\([0-9]*\)/environ$#\1#p' | grep -vx "$$" || true
    }
    status=0
    mkdir -m 700 "$root/runtime"
    XDG_RUNTIME_DIR="$root/runtime" CORVENNA_BUS_TEST_ROOT="$root" \
        dbus-run-session -- bash "$0" --inside "$root" "$(realpath -- "$1")" \
        "$(realpath -- "$2")" || status=$?
    # The bus's services end with it; give them a moment, then end any that stayed.
    deadline=$((SECONDS + 5))
    remaining=$(leftovers)
    while [ -n "$remaining" ] && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.1
        remaining=$(leftovers)
    done
    if [ -n "$remaining" ]; then
        echo "accessibility test: FAILED: processes outlived the test:" >&2
        for pid in $remaining; do
            tr '\0' ' ' <"/proc/$pid/cmdline" >&2 2>/dev/null && echo >&2
            kill -KILL "$pid" 2>/dev/null
        done
        status=1
    fi
    rm -rf "$root"
    exit "$status"
fi

# --- inside the private session bus ------------------------------------------------------------

root=$2
program=$3
close_window=$4
here=$(dirname "$(realpath -- "$0")")

# The address typed in over the bus, and the file saved through the save dialog.
address=("Orla Penhallow" "48 Quarry Bank Road" "Flat 7" "Tregarth" "ME" "04619")
target="$root/saved/labels.doc"

started=$SECONDS
say() { echo "accessibility test [$((SECONDS - started))s]: $*"; }
fail() {
    echo "accessibility test: FAILED: $*" >&2
    exit 1
}

xvfb_pid=""
program_pid=""
cleanup() {
    local status=$?
    set +e
    trap - EXIT
    if [ "$status" -ne 0 ] && [ -s "$root/program.log" ]; then
        echo "accessibility test: the program's output:" >&2
        tail -n 40 "$root/program.log" >&2
    fi
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill -KILL "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$root/display-number" >"$root/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until [ -n "$(tr -dc 0-9 <"$root/display-number")" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$root/xvfb.log")"
    [ "$SECONDS" -lt "$deadline" ] || fail "Xvfb gave no display number in 30s"
    sleep 0.1
done
export DISPLAY=":$(tr -dc 0-9 <"$root/display-number")"
say "Xvfb runs on display $DISPLAY, the session bus is $DBUS_SESSION_BUS_ADDRESS"

# Fresh settings, working files and office profiles; a stand-in browser for the home page.
mkdir -m 700 "$root/config" "$root/cache" "$root/work" "$root/bin" "$root/saved"
printf '#!/bin/sh\nexit 0\n' >"$root/bin/xdg-open"
chmod +x "$root/bin/xdg-open"
(
    cd "$root"
    unset WAYLAND_DISPLAY SESSION_MANAGER
    export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    export XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" TEMP="$root/work"
    export PATH="$root/bin:$PATH"
    exec "$program"
) >"$root/program.log" 2>&1 &
program_pid=$!
say "started $program (process $program_pid)"

/usr/bin/python3 "$here/screen_reader.py" "$program_pid" "$target" "${address[@]}" ||
    fail "the screen reader did not hear the program as it should"

# What was saved through the dialog is the run's document.
signature=$(od -An -tx1 -N8 "$target" 2>/dev/null | tr -d ' \n')
[ "$signature" = d0cf11e0a1b11ae1 ] || fail "no Word document was saved at $target"
grep -qxF "Text1=${address[0]}" "$root/config/Quellmark.ini" ||
    fail "the name typed over the bus is not in the settings"

# Closing the preview, the one window shown now, ends the program.
preview=$(xdotool search --onlyvisible --name '^Corvenna$' 2>/dev/null || true)
[ "$(echo "$preview" | wc -w)" -eq 1 ] ||
    fail "expected the preview alone on screen, found: $preview"
"$close_window" "$preview" || fail "could not ask the preview window to close"
deadline=$((SECONDS + 60))
while kill -0 "$program_pid" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$program_pid/status"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program still runs 60s after its preview was closed"
    sleep 0.1
done
exit_status=0
wait "$program_pid" || exit_status=$?
program_pid=""
[ "$exit_status" -eq 0 ] || fail "the program exited with status $exit_status"
remaining=$(find "$root/work" -mindepth 1)
[ -z "$remaining" ] || fail "working files left after the program ended:"$'\n'"$remaining"
say "passed"
