#!/usr/bin/env bash
# Start-up: from starting the corvenna process to its main window being mapped on a real
# (virtual) X display, measured from outside the program. Prints
# "start-up: median ms (min, max, n)".
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${RUNS:-15}
# shellcheck source=bench/virtual-display.sh
. "$(dirname "$0")/virtual-display.sh"
start_virtual_display
config=$(mktemp -d)
export XDG_CONFIG_HOME=$config
times=()
for i in $(seq "$runs"); do
    start=$(date +%s%N)
    "$build/corvenna" 2>/dev/null &
    program=$!
    # xdotool's own --sync waits in half-second steps; poll finer than that.
    until xdotool search --onlyvisible --name '^Corvenna$' >/dev/null 2>&1; do sleep 0.002; done
    end=$(date +%s%N)
    kill "$program"; wait "$program" 2>/dev/null || true
    [ "$i" -gt 1 ] && times+=($(( (end - start) / 1000 )))  # the first run warms the caches
done
rm -rf "$config"
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 / 1000 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "start-up: %.3f ms (%.3f, %.3f, %d)\n", m, v[1], v[NR], NR }'
