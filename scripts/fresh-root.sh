#!/usr/bin/env bash
# Runs a command of the project in a freshly made Debian root, the way CI runs it: a copy of
# the work tree (what git tracks or would track), nothing installed but Debian's minimal apt
# system with ca-certificates and git, its own empty /tmp, `env -i` with CI=true, no terminal,
# no locale, no session bus, standard input from /dev/null.
#
# Usage: scripts/fresh-root.sh [--keep] [--user] RELEASE [COMMAND...]
#   RELEASE  bookworm (Debian 12), trixie (Debian 13) or forky (testing)
#   COMMAND  run in the copy's top folder; default: scripts/test.sh
#   --keep   leave the root in place afterwards (its folder is printed) to look around
#   --user   run the command as an ordinary user, dev, as a developer would: sudo is installed
#            and lets dev run anything without a password (no terminal could ask for one), dev
#            has subordinate ids, and the copy of the tree is dev's own
#
# Exits with the command's status; fails too when the command left anything in the root's /tmp.
# Whatever it mounted is unmounted on every way out, before the root is removed. The archive is
# the one this machine's apt sources name. Must run as root (mmdebstrap, chroot, mount).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

keep=false
user=false
while [ "${1:-}" = --keep ] || [ "${1:-}" = --user ]; do
    [ "$1" = --keep ] && keep=true
    [ "$1" = --user ] && user=true
    shift
done
release=${1:?usage: fresh-root.sh [--keep] [--user] bookworm|trixie|forky [COMMAND...]}
shift
[ $# -gt 0 ] || set -- scripts/test.sh
case "$release" in
bookworm | trixie) stable=true ;;
forky | testing) release=forky stable=false ;;
*) echo "fresh-root: unknown release $release" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: must run as root" >&2; exit 2; }
command -v mmdebstrap >/dev/null || {
    echo "fresh-root: installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap </dev/null
}

# The archive and its security archive, as this machine's apt sources name them (one-line or
# deb822 form): the first address whose path ends in /debian, and one ending in -security.
sources() {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }'
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk 'tolower($1) == "uris:" { for (i = 2; i <= NF; i++) print $i }'
}
archive=$(sources | grep -E '/debian/?$' | head -n 1 || true)
security=$(sources | grep -E '/debian-security/?$' | head -n 1 || true)
[ -n "$archive" ] || { echo "fresh-root: no Debian archive in this machine's apt sources" >&2; exit 1; }

lists=("deb $archive $release main")
aptopts=()
if $stable; then
    lists+=("deb $archive $release-updates main")
    [ -z "$security" ] || lists+=("deb $security $release-security main")
else
    # Testing's Release file may be past its Valid-Until date on the archive this machine
    # reaches; accepted for testing only, and written into the root so that apt inside works.
    aptopts=(--aptopt='Acquire::Check-Valid-Until "false"')
fi

root=$(mktemp -d /var/tmp/corvenna-root-"$release".XXXXXX)
mounted=()
cleanup() {
    local status=$?
    set +e
    local i pid
    # A process still running inside keeps its mounts busy: end it.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
    done
    sleep 0.2
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"
    done
    mounted=()
    if $keep; then
        echo "fresh-root: kept $root"
    elif findmnt -rn -o TARGET | grep -q "^$root"; then
        echo "fresh-root: something is still mounted under $root; not removing it" >&2
        status=1
    else
        rm -rf --one-file-system "$root"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "fresh-root: making $release in $root"
started=$SECONDS
include=ca-certificates,git
# useradd is in passwd, which Debian 13's minimal root lacks
! $user || include+=,sudo,passwd
mmdebstrap --quiet --variant=apt --include="$include" "${aptopts[@]}" \
    "$release" "$root" "${lists[@]}" </dev/null
echo "fresh-root: made in $((SECONDS - started)) s"

# No package's daemon starts inside; the root resolves names as this machine does.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mount_in() { # TYPE-OR-BIND SOURCE TARGET
    mkdir -p "$root$3"
    if [ "$1" = bind ]; then
        mount --bind "$2" "$root$3"
    else
        mount -t "$1" "$2" "$root$3"
    fi
    mounted+=("$root$3")
}
# The root is a mount point of its own, as a machine's / is: a test that makes its own mount
# namespace can then keep its mounts private to it.
mount --bind "$root" "$root"
mounted+=("$root")
mount_in proc proc /proc
mount_in bind /sys /sys
mount_in bind /dev /dev
mount_in bind /dev/pts /dev/pts
mount_in tmpfs tmpfs /dev/shm
mount_in tmpfs tmpfs /tmp
chmod 1777 "$root/tmp" "$root/dev/shm"

# The work tree as a clean clone would have it, uncommitted changes included.
mkdir -p "$root/work/corvenna"
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$root/work/corvenna"

as=(env -i HOME=/root CI=true)
if $user; then
    # useradd gives dev subordinate ids where the release's login.defs asks for them.
    chroot "$root" sh -e -c 'useradd -m -s /bin/bash dev
        grep -q "^dev:" /etc/subuid 2>/dev/null ||
            usermod --add-subuids 100000-165535 --add-subgids 100000-165535 dev
        echo "dev ALL=(ALL:ALL) NOPASSWD: ALL" >/etc/sudoers.d/dev
        chmod 0440 /etc/sudoers.d/dev
        chown -R dev:dev /work/corvenna'
    as=(setpriv --reuid=dev --regid=dev --init-groups env -i HOME=/home/dev USER=dev LOGNAME=dev
        CI=true)
fi

echo "fresh-root: running $* in $release$($user && echo ' as dev')"
started=$SECONDS
status=0
# In the background and waited for, so that a signal to this script ends it at once (the clean-up
# then ends whatever still runs inside).
setsid --wait chroot "$root" "${as[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c 'cd /work/corvenna && exec "$@"' sh "$@" </dev/null &
wait $! || status=$?
echo "fresh-root: $* ended with $status after $((SECONDS - started)) s"

for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
        echo "fresh-root: still running inside: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
        [ "$status" -ne 0 ] || status=1
    fi
done

# The X window system's own socket folders (made by the X server, or by x11-common as it is
# installed) belong to the machine; empty, they are no one's leftover.
left=$(cd "$root/tmp" && find . -mindepth 1 -maxdepth 1 \
    ! \( -type d -empty \( -name .X11-unix -o -name .ICE-unix -o -name .XIM-unix \
    -o -name .font-unix -o -name .Test-unix \) \) -printf '%p\n' | head -n 20)
if [ -n "$left" ]; then
    echo "fresh-root: left in /tmp:" >&2
    echo "$left" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
