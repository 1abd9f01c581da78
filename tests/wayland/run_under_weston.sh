#!/usr/bin/env bash
# Runs a test program natively under Wayland: a headless weston of its own, with its own runtime
# folder, started here and ended here by its process id, whatever the test does.
#
# Usage: run_under_weston.sh TEST-PROGRAM [ARGUMENTS...]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 TEST-PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
command -v weston >/dev/null || {
    echo "wayland test: weston is not installed (scripts/setup.sh installs it)" >&2
    exit 1
}
# Qt says where its plugins are; the Wayland platform plugin is libqwayland-generic.so up to
# Qt 6.10 (package qt6-wayland) and libqwayland.so from Qt 6.11 on (libqt6waylandclient6).
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || true)
[ -n "$plugins" ] || plugins=$(compgen -G '/usr/lib/*/qt6/plugins' | head -n 1 || true)
compgen -G "$plugins/platforms/libqwayland*.so" >/dev/null || {
    echo "wayland test: Qt's Wayland plugin is not installed (qt6-wayland)" >&2
    exit 1
}

runtime=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-wayland.XXXXXX")
chmod 700 "$runtime"
weston_pid=""
cleanup() {
    local status=$?
    set +e
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null
        wait "$weston_pid" 2>/dev/null
    fi
    if [ "$status" -ne 0 ] && [ -s "$runtime/weston.log" ]; then
        echo "wayland test: the compositor's log:" >&2
        tail -n 20 "$runtime/weston.log" >&2
    fi
    rm -rf "$runtime"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

socket=corvenna-test
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
    --idle-time=0 --log="$runtime/weston.log" </dev/null >/dev/null 2>&1 &
weston_pid=$!
deadline=$((SECONDS + 30))
until [ -S "$runtime/$socket" ]; do
    kill -0 "$weston_pid" 2>/dev/null || {
        echo "wayland test: weston did not start" >&2
        exit 1
    }
    [ "$SECONDS" -lt "$deadline" ] || {
        echo "wayland test: weston made no socket in 30s" >&2
        exit 1
    }
    sleep 0.1
done

# On the sanitized build: a whole stack for every allocation, so that a leak of the graphics
# driver (built without frame pointers, and unloaded before the check) is seen through the Qt
# frame that loaded it, which the suppressions name.
if [ -n "${LSAN_OPTIONS:-}" ]; then
    export LSAN_OPTIONS="$LSAN_OPTIONS:fast_unwind_on_malloc=0"
fi

# No X display to fall back on: the program must run on the Wayland plugin or not at all.
status=0
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland \
    "$@" || status=$?
exit "$status"
