#!/usr/bin/env bash
# Runs every benchmark on an existing build (scripts/test.sh or scripts/run.sh makes one) and
# prints their figures, each as `name: median ms (min, max, n)`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
export QT_QPA_PLATFORM=offscreen
"$build/bench/bench_office" 20
"$build/bench/bench_label_run" 15
# Printing the sheet against saving it, on a print server of its own (as root: cups-pdf).
"$build/bench/bench_print" 15
# When the offices that a press took over are started again, on two cores as a small machine
# has them (all of them when taskset is missing).
pin=(); command -v taskset >/dev/null && pin=(taskset -c 0,1)
"${pin[@]}" "$build/bench/bench_replacements" 11
# The snapshot and the preview at a normal and at a double-density screen.
for scale in 1 2; do
    QT_SCALE_FACTOR=$scale "$build/bench/bench_snapshot" 15
    QT_SCALE_FACTOR=$scale "$build/bench/bench_preview"
done
RUNS=15 "$top/bench/own-tmp.sh" "$build"
QT_QPA_PLATFORM= RUNS=15 "$top/bench/startup.sh" "$build"
QT_QPA_PLATFORM= RUNS=9 "$top/bench/cold-start.sh" "$build"
QT_QPA_PLATFORM= RUNS=15 "$top/bench/press.sh" "$build"
QT_QPA_PLATFORM= RUNS=10 "$top/bench/first-press.sh" "$build"
