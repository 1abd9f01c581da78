#!/usr/bin/env bash
# Installs what Corvenna needs to build, run and be tested on Debian 12 or 13 (and testing): the compiler and CMake,
# Qt 6 Widgets, LibreOffice Writer with its SDK, poppler for the sheet's picture, fonts for every
# script the labels may hold, the readers the tests compare with, the virtual display, Qt's
# Wayland plugin with a compositor that runs without a screen, and the accessibility bus that the
# tests read the program through.
# Packages already installed are skipped; runs apt-get as root or through sudo.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libpoppler-qt6-dev
    libreoffice-dev
    # run: the word processor (no GUI needed), the picture renderer, fonts
    # (the libraries of Qt and poppler come with their -dev packages, by each release's names)
    libreoffice-writer-nogui
    # run natively on a Wayland desktop (the plugin itself is in libqt6waylandclient6 from Qt
    # 6.11 on, which qt6-wayland depends on)
    qt6-wayland
    fonts-dejavu-core fonts-liberation2 fonts-noto-core fonts-noto-cjk
    # tests: independent readers of the saved document, a real display, its tools
    antiword catdoc
    # and one that reads the preview as a person would
    tesseract-ocr tesseract-ocr-eng
    xvfb xauth xdotool x11-utils
    # the Wayland test: a headless compositor of its own
    weston
    # the display test: screenshots, process checks, and its helper that closes a window
    imagemagick procps libx11-dev
    # the test without a session bus: dbus-launch, which libdbus would start a bus with, and
    # dbus-send, which asks the test's own bus who is connected
    dbus-x11 dbus-bin
    # the accessibility test: a private session bus (dbus-run-session), the accessibility bus
    # on it, and a client that reads the program as a screen reader does (Debian's python3)
    dbus-daemon at-spi2-core python3-pyatspi
    # the press benchmark on a real display: its helper clicks through the XTest extension
    libxtst-dev
    # printing the sheet: the CUPS client library (and its headers for the build), and for the
    # print test a CUPS server of its own with a cups-pdf queue, read back with poppler's tools
    libcups2-dev
    cups cups-client printer-driver-cups-pdf poppler-utils
    # the preview's habits test on a real display: Qt's Adwaita and Adwaita-Dark styles, and
    # the GTK platform theme with GTK's dark Adwaita
    adwaita-qt6 qt6-gtk-platformtheme
    # the tests that play another user or mount, run as a user: a user namespace with the
    # user's subordinate ids (newuidmap, newgidmap)
    uidmap
    # packaging checks; the check that two builds make one package builds in another time zone
    dpkg-dev fakeroot file lintian appstream desktop-file-utils tzdata
)

# What is installed, by name and by every name that an installed package provides (a release
# may call a library by another name: on Debian 13 libpoppler-qt6-3 is provided by
# libpoppler-qt6-3t64), so that a machine set up once is never sent to apt again.
have=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Provides}\n' 2>/dev/null |
    awk '$1 == "ii" { $1 = ""; print }' | sed -e 's/([^)]*)//g' -e 's/:[a-z0-9]*//g' |
    tr ', ' '\n\n' | sed '/^$/d' | sort -u)
missing=()
for package in "${packages[@]}"; do
    if ! grep -qxF -- "$package" <<<"$have"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi
# Another apt may hold the package manager's locks (a new machine's automatic updates often do
# at first boot): apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout), but not for the
# package lists' or the downloads' lock, so a call that failed on a held lock is made again
# once the lock is free, for as long as apt would wait.
lock_wait=900
apt_get() {
    local waited=0 status errors
    while :; do
        status=0
        # Its errors are kept to be read, in English (LC_ALL=C), and shown once it ends.
        errors=$("${as_root[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" 2>&1 >&3) || status=$?
        [ -z "$errors" ] || printf '%s\n' "$errors" >&2
        if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' <<<"$errors" ||
            [ "$waited" -ge "$lock_wait" ]; then
            return "$status"
        fi
        [ "$waited" -gt 0 ] || echo "setup: waiting for another apt to finish"
        sleep 5
        waited=$((waited + 5))
    done
}
exec 3>&1
echo "setup: installing ${missing[*]}"
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
