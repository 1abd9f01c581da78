#!/usr/bin/env bash
# Configures a build folder from a configure preset (default: "default", Ninja in build/).
# A folder configured before, by any of the README's commands or by hand with another
# generator, is configured again as it is, so the commands work in any order.
# Usage: scripts/configure.sh [PRESET]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-default}
case "$preset" in
default) folder=$top/build ;;
asan) folder=$top/build-asan ;;
*) echo "configure: unknown preset $preset" >&2; exit 2 ;;
esac
cd "$top"
if [ -f "$folder/CMakeCache.txt" ] &&
    ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$folder/CMakeCache.txt"; then
    # Made by hand with another generator: keep it rather than fail on the mismatch.
    exec cmake -S "$top" -B "$folder"
fi
exec cmake --preset "$preset"
