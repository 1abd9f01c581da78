#!/usr/bin/env bash
# The first press of "Start Creating Template" after the program starts, on a real (virtual) X
# display: made 0.3 s after the main window appears (a user who knows what to do, the address
# typed before), against one made 3 s after (the offices kept ready are up by then), turn about,
# each with a program started for it. Timed from the click to the preview showing the label
# sheet. Prints "first press after 0.3 s: median ms (min, max, n)", the same after 3 s, the
# ratio of the medians and the median of the ratios of each pair.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${RUNS:-10}
tool=$build/bench/bench_start_and_press
[ -x "$tool" ] || { echo "first press: no $tool (libxtst-dev is needed to build it)" >&2; exit 1; }
# shellcheck source=bench/virtual-display.sh
. "$(dirname "$0")/virtual-display.sh"
# shellcheck source=bench/turns.sh
. "$(dirname "$0")/turns.sh"
start_virtual_display

root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-first-press.XXXXXX")
cleanup() {
    set +e
    rm -rf "$root"
    kill "$virtual_display_pid" 2>/dev/null
}
trap cleanup EXIT
mkdir -m 700 "$root/config" "$root/work" "$root/runtime"
# The address the labels show, as if typed before.
printf '[Corvenna]\nText1=Nell Brackwater\nText2=27 Fallow Lane\nText3=Suite 201\nText4=Greywick\nText5=NH\nText6=04172\n' \
    >"$root/config/Quellmark.ini"
# The office profiles are the user's, reused from run to run (a returning user).
export XDG_CONFIG_HOME=$root/config TEMP=$root/work XDG_RUNTIME_DIR=$root/runtime QT_QPA_PLATFORM=xcb

# Microseconds of a first press made $1 ms after the window appeared.
first_press() {
    "$tool" "$1" "$build/corvenna" | awk '/^press:/ { printf "%d\n", $2 * 1000 }'
    rm -f "$root/work"/*
    sleep 0.5 # the offices of the run before quit in the background
}

soon=() late=()
for i in $(seq 0 "$runs"); do
    a=$(first_press 300)
    b=$(first_press 3000)
    # The first round warms the caches.
    [ "$i" -gt 0 ] && { soon+=("$a"); late+=("$b"); }
done

a=$(printf '%s\n' "${soon[@]}" | turn_figures "first press after 0.3 s")
b=$(printf '%s\n' "${late[@]}" | turn_figures "first press after 3 s")
echo "$a"
echo "$b"
turn_ratios "first press after 0.3 s / after 3 s" "$a" "$b" "${soon[*]}" "${late[*]}"
