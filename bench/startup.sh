#!/usr/bin/env bash
# Start-up: from starting the corvenna process to its main window being mapped on a real
# (virtual) X display, measured from outside the program, against its reference measured in the
# same run, turn about: one office started as the program starts its own, from its process's
# start to listening on its pipe (bench_office_start). Both kinds of start are measured:
#   returning   the office profiles are set up already (every start after the first);
#   first-ever  a fresh profile folder for each start (the program's first start on a machine).
# Prints for each kind "start-up, KIND: median ms (min, max, n)", the reference's figures, the
# ratio of the medians, and the median (min, max) of the ratios of each start-up to the
# reference measured right after it, which a machine's slow drift from minute to minute does not
# move.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${RUNS:-15}
reference=$build/bench/bench_office_start
shown=$build/bench/bench_start_and_press
for tool in "$reference" "$shown"; do
    [ -x "$tool" ] || { echo "start-up: no $tool" >&2; exit 1; }
done
# shellcheck source=bench/virtual-display.sh
. "$(dirname "$0")/virtual-display.sh"
# shellcheck source=bench/turns.sh
. "$(dirname "$0")/turns.sh"
start_virtual_display

root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-startup.XXXXXX")
cleanup() {
    set +e
    rm -rf "$root"
    kill "$virtual_display_pid" 2>/dev/null
}
trap cleanup EXIT
mkdir -m 700 "$root/config" "$root/cache" "$root/runtime"
export XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/runtime TEMP=$root
unset XDG_CACHE_HOME

# Microseconds from the program's start to its main window on screen and drawn.
start_up() {
    "$shown" -1 "$build/corvenna" | awk '/^shown:/ { printf "%d\n", $2 * 1000 }'
}

# The reference: one office's start to listening, in microseconds.
office_start() {
    "$reference" 1 | awk -F'[: ]+' '/^office start to listening/ { printf "%d\n", $5 * 1000 }'
}

# Lets the offices of the run before go (they quit in the background) before the next start.
settle() { sleep 0.5; }

measure() {
    local kind=$1 cache i
    local -a program_times=() office_times=()
    for i in $(seq 0 "$runs"); do
        if [ "$kind" = first-ever ]; then
            cache=$(mktemp -d "$root/cache/fresh.XXXXXX")
        else
            cache=$root/cache/returning
            mkdir -p "$cache"
        fi
        t=$(XDG_CACHE_HOME=$cache start_up); settle
        [ "$kind" = first-ever ] && { rm -rf "$cache"; cache=$(mktemp -d "$root/cache/fresh.XXXXXX"); }
        o=$(XDG_CACHE_HOME=$cache office_start); settle
        [ "$kind" = first-ever ] && rm -rf "$cache"
        # The first round warms the caches (and sets the returning profiles up).
        [ "$i" -gt 0 ] && { program_times+=("$t"); office_times+=("$o"); }
    done
    a=$(printf '%s\n' "${program_times[@]}" | turn_figures "start-up, $kind")
    b=$(printf '%s\n' "${office_times[@]}" | turn_figures "office start to listening, $kind")
    echo "$a"
    echo "$b"
    turn_ratios "start-up / office start to listening, $kind" "$a" "$b" \
        "${program_times[*]}" "${office_times[*]}"
}

measure returning
measure first-ever
