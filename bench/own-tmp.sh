#!/usr/bin/env bash
# An office's start with a /tmp of its own (a user and mount namespace of its own, its sockets
# in its profile) against one started where no namespace is allowed (its sockets in the
# machine's /tmp, as before), turn about in one run (RUNS each, default 15): from its process's
# start to listening on its pipe, and the whole start with the connection made. Prints each
# figure as "name: median ms (min, max, n)", and the ratios of own to shared.
# Usage: own-tmp.sh [BUILD-FOLDER] (a build with its tests: tests/without_namespaces).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${RUNS:-15}
. "$top/bench/turns.sh"
starter=$build/bench/bench_office_start
refuser=$build/tests/without_namespaces
for tool in "$starter" "$refuser"; do
    [ -x "$tool" ] || { echo "own-tmp: no $tool" >&2; exit 1; }
done
export QT_QPA_PLATFORM=offscreen
# times NAME OUTPUT: the one time of that name in a bench_office_start output, in microseconds.
times() { awk -v name="$1" -F': ' '$1 == name { split($2, v, " "); printf "%d\n", v[1] * 1000 }'; }
own_listening=() own_whole=() shared_listening=() shared_whole=()
"$starter" 1 >/dev/null # the profile set up once, before the first turn
for ((run = 0; run < runs; run++)); do
    out=$("$starter" 1)
    own_listening+=("$(times "office start to listening" <<<"$out")")
    own_whole+=("$(times "office start and connection" <<<"$out")")
    out=$("$refuser" "$starter" 1)
    shared_listening+=("$(times "office start to listening" <<<"$out")")
    shared_whole+=("$(times "office start and connection" <<<"$out")")
done
for what in listening whole; do
    label=$([ $what = listening ] && echo "start to listening" || echo "start and connection")
    own_name="own_$what[@]" shared_name="shared_$what[@]"
    a=$(printf '%s\n' "${!own_name}" | turn_figures "office $label, own /tmp")
    b=$(printf '%s\n' "${!shared_name}" | turn_figures "office $label, shared /tmp")
    echo "$a"
    echo "$b"
    turn_ratios "office $label, own / shared /tmp" "$a" "$b" "$(printf "%s " "${!own_name}")" \
        "$(printf "%s " "${!shared_name}")"
done
