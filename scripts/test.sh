#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Corvenna with its tests and runs the whole suite; then
# builds it again with AddressSanitizer and UndefinedBehaviorSanitizer (the asan preset, in
# build-asan) and runs the whole suite on that build too.
# Exits non-zero when anything fails.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)

"$top/scripts/configure.sh" default
cmake --build "$top/build" -j "$jobs"
status=0
ctest --test-dir "$top/build" --output-on-failure -j "$jobs" || status=$?

# The presets are found in the source folder.
cd "$top"
"$top/scripts/configure.sh" asan
cmake --build --preset asan -j "$jobs"
sanitized_status=0
ctest --preset asan -j "$jobs" || sanitized_status=$?

if [ "$status" -ne 0 ]; then
    echo "test: the suite failed on the normal build (build/)" >&2
fi
if [ "$sanitized_status" -ne 0 ]; then
    echo "test: the suite failed on the sanitized build (build-asan/)" >&2
fi
[ "$status" -eq 0 ] && [ "$sanitized_status" -eq 0 ]
