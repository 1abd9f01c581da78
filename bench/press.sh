#!/usr/bin/env bash
# The press of "Start Creating Template" seen from outside the program on a real (virtual) X
# display: from the mouse click to the preview window showing the label sheet. Each press comes
# a couple of seconds after the main window is back, as a user's would. Prints
# "press on a display: median ms (min, max, n)" and the memory of the program and its offices
# (PSS, summed) while it waits for a press.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${RUNS:-15}
pause=${PAUSE:-2}
helper=$build/bench/bench_press_on_display
[ -x "$helper" ] || { echo "press: no $helper (libxtst-dev is needed to build it)" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-press.XXXXXX")
xvfb=""
program=""
cleanup() {
    set +e
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$root/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do [ -n "$(tr -dc 0-9 <"$root/display")" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$root/display")"

mkdir -m 700 "$root/config" "$root/cache" "$root/work" "$root/runtime"
# The address the labels show, as if typed before.
printf '[Corvenna]\nText1=Nell Brackwater\nText2=27 Fallow Lane\nText3=Suite 201\nText4=Greywick\nText5=NH\nText6=04172\n' \
    >"$root/config/Quellmark.ini"
# The office profiles are the user's, reused from run to run: a first start sets them up.
XDG_CONFIG_HOME=$root/config TEMP=$root/work XDG_RUNTIME_DIR=$root/runtime QT_QPA_PLATFORM=xcb \
    "$build/corvenna" >/dev/null 2>&1 &
program=$!

visible() { xdotool search --onlyvisible --name '^Corvenna$' 2>/dev/null || true; }
until [ -n "$(visible)" ]; do sleep 0.05; done
main=$(visible | head -n 1)

# PSS of the program and its office children, in MB.
pss() {
    local total=0 pid
    for pid in "$program" $(pgrep -P "$program" soffice.bin); do
        total=$((total + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
    done
    echo "$total"
}

times=()
memory=()
for i in $(seq 0 "$runs"); do
    sleep "$pause" # the user types; the offices for the press come up meanwhile
    memory+=("$(pss)")
    # "Start Creating Template": client x 8..528, y 42..69.
    ms=$("$helper" "$main" 268 55)
    [ "$i" -gt 0 ] && times+=("$ms") # the first press warms the caches
    preview=$(visible | grep -vx "$main" | head -n 1)
    # "< Back": client x 8..320, y 590..617.
    xdotool mousemove --window "$preview" 164 603 click 1
    until visible | grep -qx "$main"; do sleep 0.02; done
done

printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "press on a display: %.3f ms (%.3f, %.3f, %d)\n", m, v[1], v[NR], NR }'
printf '%s\n' "${memory[@]}" | sort -n | awk '{ v[NR] = $1 / 1024 } END {
    printf "PSS while waiting for a press, program and offices: %.1f MB (%.1f, %.1f, %d)\n",
        v[int((NR + 1) / 2)], v[1], v[NR], NR }'
