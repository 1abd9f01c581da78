#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Corvenna and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/configure.sh" default
cmake --build "$top/build"
exec "$top/build/corvenna"
