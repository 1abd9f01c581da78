#!/usr/bin/env bash
# Sets up a Debian 12 or 13 machine, builds Corvenna with its tests and runs the whole suite;
# then builds it again with AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset, in
# build-asan) and runs the whole suite on that build too.
# Usage: scripts/test.sh [all|default|asan|tsan]   (default: all, the normal and the asan build;
# tsan builds the ThreadSanitizer preset and runs the office session and spare tests on it)
# Exits non-zero when anything fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
builds=${1:-all}
case "$builds" in
all | default | asan | tsan) ;;
*) echo "test: unknown build $builds (all, default, asan or tsan)" >&2; exit 2 ;;
esac
"$top/scripts/setup.sh"
jobs=$(nproc)
status=0
sanitized_status=0

# Names the cases that a build's suite skipped, with why (run as a user, those that need root
# skip where the machine offers neither a user namespace nor sudo without a password).
skipped() {
    local log=$1/Testing/Temporary/LastTest.log
    [ -f "$log" ] || return 0
    grep -h '^SKIP   : ' "$log" | sed "s|^SKIP   : |test: skipped in ${1##*/}/: |" >&2 || true
}

if [ "$builds" = tsan ]; then
    cd "$top"
    cmake --preset tsan
    cmake --build --preset tsan -j "$jobs"
    ctest --preset tsan -j "$jobs" || sanitized_status=$?
    skipped "$top/build-tsan"
    [ "$sanitized_status" -eq 0 ] || echo "test: the suite failed on the ThreadSanitizer build (build-tsan/)" >&2
    exit "$sanitized_status"
fi

if [ "$builds" != asan ]; then
    "$top/scripts/configure.sh" default
    cmake --build "$top/build" -j "$jobs"
    ctest --test-dir "$top/build" --output-on-failure -j "$jobs" || status=$?
    skipped "$top/build"
fi

if [ "$builds" != default ]; then
    # The presets are found in the source folder.
    cd "$top"
    "$top/scripts/configure.sh" asan
    cmake --build --preset asan -j "$jobs"
    ctest --preset asan -j "$jobs" || sanitized_status=$?
    skipped "$top/build-asan"
fi

if [ "$status" -ne 0 ]; then
    echo "test: the suite failed on the normal build (build/)" >&2
fi
if [ "$sanitized_status" -ne 0 ]; then
    echo "test: the suite failed on the sanitized build (build-asan/)" >&2
fi
[ "$status" -eq 0 ] && [ "$sanitized_status" -eq 0 ]
