#!/usr/bin/env bash
# Builds the Debian package from an existing build (default build/) and checks it: lintian with
# no error and no warning, and the desktop entry and the AppStream metainfo inside it with their
# validators (offline: the screenshots are named by their address under the home page).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cmake --build "$build"
(cd "$build" && cpack -G DEB)
package=$(ls "$build"/corvenna_*_amd64.deb)
lintian --fail-on error,warning "$package"

contents="$build/package-contents"
rm -rf "$contents"
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$package" "$contents"
desktop-file-validate "$contents"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
# The tree as installed: the metainfo's launchable names the desktop entry that is shipped.
appstreamcli validate-tree --no-net "$contents"
echo "package: $package"
