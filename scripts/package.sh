#!/usr/bin/env bash
# Builds the Debian package from an existing build (default build/) and checks it with lintian,
# failing on any error lintian reports.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cmake --build "$build"
(cd "$build" && cpack -G DEB)
lintian --fail-on error "$build"/corvenna_*_amd64.deb
echo "package: $(ls "$build"/corvenna_*_amd64.deb)"
