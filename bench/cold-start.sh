#!/usr/bin/env bash
# A first start after boot: start-up to the main window drawn on a virtual display (as
# bench/startup.sh measures it, for a returning user) with nothing of the office, Qt or the fonts
# in the page cache, against a start with all of it cached, turn about in one run. Before each
# cold start every file of those is evicted (posix_fadvise POSIX_FADV_DONTNEED). Pages that a
# running process maps cannot be evicted, and on a machine where other programs run an office
# they map its libraries: the starts here run on a private copy of the office's installation,
# which nothing else maps (Qt and the fonts are the system's). Prints both figures, the ratio of
# the medians, and the median (min, max) of the ratios of each cold start to the warm one right
# after it. With LAUNCHER set (a launcher beside the build's corvenna.bin, such as a copy of an
# older build's), that one is measured, cold and warm, in the same turns.
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${RUNS:-9}
shown=$build/bench/bench_start_and_press
[ -x "$shown" ] || { echo "cold start: no $shown" >&2; exit 1; }
office=$(readlink -f "${CORVENNA_OFFICE_PROGRAM:-/usr/lib/libreoffice/program}/..")
# shellcheck source=bench/virtual-display.sh
. "$(dirname "$0")/virtual-display.sh"
# shellcheck source=bench/turns.sh
. "$(dirname "$0")/turns.sh"
start_virtual_display

root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-cold.XXXXXX")
cleanup() {
    set +e
    rm -rf "$root"
    kill "$virtual_display_pid" 2>/dev/null
}
trap cleanup EXIT
mkdir -m 700 "$root/config" "$root/cache" "$root/runtime"
export XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root/runtime TEMP=$root
export XDG_CACHE_HOME=$root/cache
cp -a "$office" "$root/office"
# Its relative links that point out of the installation, now from the copy's place.
(cd "$office" && find . -type l) | while read -r link; do
    [ -e "$root/office/$link" ] || [ ! -e "$office/$link" ] ||
        ln -sfn "$(readlink -f "$office/$link")" "$root/office/$link"
done
# Its bootstrap names its folder; the copy's is named from where the office finds its program (the
# copy is in /tmp, which an office sees under another name).
sed -i "s|file://$office\b|\${ORIGIN}/..|" "$root/office/program/fundamentalrc"
export CORVENNA_OFFICE_PROGRAM=$root/office/program

qt=$(dirname "$(ldd "$build/corvenna.bin" | awk '/libQt6Core/ { print $3 }')")
# The office's registry may be a link out of its installation (to /etc on Debian), which a walk
# through the copy does not follow; the profile and the settings were written on an earlier day.
registry=$(readlink -f "$root/office/share/registry")
# The system libraries that the office and the program load, which no running program may map
# after a boot (those that one maps here stay in memory: what is left is printed), and the
# system's font and locale settings and the loader's cache, which the office reads before any
# font.
# With SYSTEM_LIBRARIES=keep they stay cached (as the figures before these were measured).
system_libraries=
[ "${SYSTEM_LIBRARIES:-}" = keep ] ||
    system_libraries=$(ldd "$root/office/program/soffice.bin" "$root/office/program/"*.so* \
        "$build/corvenna.bin" "$build/corvenna" "$build/corvenna.launcher" "$build/libcorvenna_office.so" \
        "$qt/qt6/plugins/"*/*.so 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u)
evict() {
    # shellcheck disable=SC2086 # one word a library
    python3 - "$root/office" "$registry" "$root/cache" "$root/config" "$build" "$qt"/libQt6* \
        "$qt/qt6/plugins" /usr/share/fonts /usr/local/share/fonts /var/cache/fontconfig \
        "$HOME/.cache/fontconfig" /etc/fonts /usr/share/fontconfig /etc/ld.so.cache \
        /usr/lib/locale /usr/share/locale/locale.alias $system_libraries <<'EOF'
import os, sys
def evict(path):
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
for top in sys.argv[1:]:
    if os.path.isfile(top):
        evict(top)
    for folder, _, files in os.walk(top):
        for name in files:
            evict(os.path.join(folder, name))
EOF
}

# Microseconds from the program's start to its main window on screen and drawn.
start_up() {
    "$shown" -1 "$1" | awk '/^shown:/ { printf "%d\n", $2 * 1000 }'
}

# The read-ahead of a first start reads on for a second or more once the window is up (the fonts,
# the system libraries' code): no start here begins while a reader is still at it, which would
# share the disk with it, as no start after boot does (15 s at most; a reader ends within 10).
settle() {
    sleep 0.5
    for _ in $(seq 300); do
        pgrep -x corvenna >/dev/null || return 0
        sleep 0.05
    done
}

launchers=("$build/corvenna")
[ -n "${LAUNCHER:-}" ] && launchers+=("$LAUNCHER")
declare -A cold warm
loads=()
for i in $(seq 0 "$runs"); do
    loads+=("$(cut -d ' ' -f 1 /proc/loadavg)")
    for launcher in "${launchers[@]}"; do
        # Until nothing maps the office's library any more (the offices of the start before
        # may still be ending), which would keep it in memory.
        for _ in $(seq 50); do
            sync; evict
            [ "$(fincore -b -n -o RES "$root/office/program/libmergedlo.so")" -lt 1048576 ] && break
            sleep 0.1
        done
        sleep 0.2
        c=$(start_up "$launcher"); settle
        w=$(start_up "$launcher"); settle
        # The first round sets the profile up.
        [ "$i" -gt 0 ] && { cold[$launcher]+=" $c"; warm[$launcher]+=" $w"; }
    done
done
# What other running programs keep in memory of those libraries, evicted or not.
sync; evict
# shellcheck disable=SC2086
[ -z "$system_libraries" ] || fincore -b -n -o RES,SIZE $system_libraries | awk '{ kept += $1; all += $2 }
    END { printf "system libraries kept in memory by other programs: %.0f of %.0f MB\n", kept / 1e6, all / 1e6 }'
# The machine's load, which the figures depend on: the 1-minute load average at each round.
printf '%s\n' "${loads[@]}" | sort -g |
    awk '{ v[NR] = $1 } END { printf "load average: %s (%s, %s)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
for launcher in "${launchers[@]}"; do
    name=$(basename "$(dirname "$launcher")")/$(basename "$launcher")
    a=$(printf '%s\n' ${cold[$launcher]} | turn_figures "start-up cold, $name")
    b=$(printf '%s\n' ${warm[$launcher]} | turn_figures "start-up warm, $name")
    echo "$a"
    echo "$b"
    turn_ratios "start-up cold / warm, $name" "$a" "$b" "${cold[$launcher]}" "${warm[$launcher]}"
done
