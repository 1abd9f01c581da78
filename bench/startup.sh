#!/usr/bin/env bash
# Start-up: from starting the corvenna process to its main window being mapped on a real
# (virtual) X display, measured from outside the program. Prints
# "start-up: median ms (min, max, n)".
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${RUNS:-15}
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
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
