#!/usr/bin/env bash
# Builds the Debian package from an existing build (default build/) and checks it: lintian with
# no error and no warning, and the desktop entry and the AppStream metainfo inside it with their
# validators (offline: the screenshots are named by their address under the home page).
# Two builds of one commit give the same .deb, byte for byte, in any folder, with any umask, time
# zone or locale (scripts/reproducible.sh checks it); its times are SOURCE_DATE_EPOCH's, or the
# last commit's when that is unset (packaging/SourceDate.cmake).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
cmake --build "$build"
# The package's files and folders take their modes from the install rules; cpack gives the .deb's
# own three members the modes of the files it writes for them, which follow the umask.
(cd "$build" && umask 0022 && cpack -G DEB)
package=$(ls "$build"/corvenna_*_amd64.deb)
contents="$build/package-contents"
# lintian's scratch files (Debian 12's leaves one in /tmp) go to a folder of the build's own.
scratch="$build/package-scratch"
rm -rf "$contents" "$scratch"
trap 'rm -rf "$contents" "$scratch"' EXIT
mkdir -p "$scratch"
TMPDIR="$scratch" lintian --fail-on error,warning "$package"

dpkg-deb -x "$package" "$contents"
desktop-file-validate "$contents"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
# The tree as installed: the metainfo's launchable names the desktop entry that is shipped.
appstreamcli validate-tree --no-net "$contents"
echo "package: $package"
