#!/usr/bin/env bash
# Checks that two builds of one source give one .deb, byte for byte. It first installs what is
# missing (scripts/setup.sh, as scripts/test.sh does), then builds the source twice with the
# README's commands and scripts/package.sh, as two packagers would:
#   - in two folders of different depth and name length,
#   - with umask 0022 and 0002, TZ UTC and Asia/Tokyo, LANG C.UTF-8 and C,
#   - the second build started at least a minute after the first,
#   - SOURCE_DATE_EPOCH unset (the package takes the last commit's time).
# Both must pass package.sh (lintian with no error and no warning). It installs the umask-0002
# build with that umask and checks the modes that the install rules give (0755 for folders and
# programs, 0644 for the rest), and compares the two packages with cmp; when they differ, it
# says which of the .deb's members differ and, inside them, which entries and files.
#
# In a git checkout it builds the last commit (clones of it: uncommitted changes are not in it);
# elsewhere (an export, the copy that fresh-root.sh makes) two copies of the tree as it is.
# The program is built without its tests and benchmarks, which the package does not hold.
# Cost: two builds of the program and two lintian runs, about 2 minutes on 6 cores, and some
# 300 MB in build-reproducible/ while it runs (removed at the end; --keep keeps it).
#
# Usage: scripts/reproducible.sh [--keep]   (CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs)
#        scripts/reproducible.sh --compare FIRST.deb SECOND.deb   (only compares two packages)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=false
packages=()
case "${1:-}" in
--keep) keep=true ;;
--compare)
    [ $# -eq 3 ] || { echo "usage: reproducible.sh --compare FIRST.deb SECOND.deb" >&2; exit 2; }
    packages=("$(realpath "$2")" "$(realpath "$3")")
    ;;
"") ;;
*) echo "usage: reproducible.sh [--keep | --compare FIRST.deb SECOND.deb]" >&2; exit 2 ;;
esac

if [ ${#packages[@]} -eq 0 ]; then
    work="$top/build-reproducible"
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-reproducible.XXXXXX")
fi
cleanup() {
    local status=$?
    if $keep; then
        echo "reproducible: kept $work"
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Says how two packages differ: the .deb's members, then the entries of each tar and the files
# inside them.
compare() { # FIRST SECOND
    if cmp -s "$1" "$2"; then
        echo "reproducible: the two packages are identical: $(sha256sum <"$1" | cut -d' ' -f1)"
        return 0
    fi
    echo "reproducible: the two packages differ: $(cmp "$1" "$2" 2>&1 || true)" >&2
    local first=$1 second=$2 compare="$work/compare" side dir member part
    for side in one two; do
        mkdir -p "$compare/$side/members" "$compare/$side/control" "$compare/$side/data"
    done
    (cd "$compare/one/members" && ar x "$first" && ar tv "$first" >../members.list)
    (cd "$compare/two/members" && ar x "$second" && ar tv "$second" >../members.list)
    diff "$compare/one/members.list" "$compare/two/members.list" >&2 || true
    for member in $(ar t "$first"); do
        cmp -s "$compare/one/members/$member" "$compare/two/members/$member" ||
            echo "reproducible: member $member differs" >&2
    done
    for side in one two; do
        dir="$compare/$side"
        tar -tv --full-time -f "$dir"/members/control.tar.* >"$dir/control.list"
        tar -tv --full-time -f "$dir"/members/data.tar.* >"$dir/data.list"
        tar -xf "$dir"/members/control.tar.* -C "$dir/control"
        tar -xf "$dir"/members/data.tar.* -C "$dir/data"
    done
    for part in control data; do
        diff "$compare/one/$part.list" "$compare/two/$part.list" | head -n 40 >&2 || true
        (cd "$compare/one/$part" && find . -type f; cd "$compare/two/$part" && find . -type f) |
            sort -u | while read -r file; do
            if ! cmp -s "$compare/one/$part/$file" "$compare/two/$part/$file"; then
                echo "reproducible: $part file ${file#./} differs" >&2
            fi
        done
    done
    return 1
}

if [ ${#packages[@]} -gt 0 ]; then
    compare "${packages[@]}"
    exit
fi

"$top/scripts/setup.sh"

# The time zone must really differ, not fall back to UTC for want of the zone's data.
if [ "$(TZ=Asia/Tokyo date -d @0 +%z)" != +0900 ]; then
    echo "reproducible: the time zone Asia/Tokyo is unknown here (is tzdata installed?)" >&2
    exit 1
fi

# Two folders, the second deeper and with longer names than the first.
one="$work/one"
two="$work/second-packager/a-longer-folder-name"
if [ "$(git -C "$top" rev-parse --show-toplevel 2>/dev/null || true)" = "$top" ]; then
    commit=$(git -C "$top" rev-parse HEAD)
    [ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
        echo "reproducible: uncommitted changes are not built; building the last commit"
    for folder in "$one" "$two"; do
        git clone --quiet --no-checkout "$top" "$folder"
        git -C "$folder" checkout --quiet --detach "$commit"
    done
    echo "reproducible: building commit $commit twice"
else
    for folder in "$one" "$two"; do
        mkdir -p "$folder"
        (cd "$top" && find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name .git \
            -exec cp -a -t "$folder" {} +)
    done
    echo "reproducible: building the tree as it is twice (not a git checkout)"
fi

build() { # FOLDER UMASK TZ LANG
    local folder=$1 log=$1.log
    echo "reproducible: building in $folder with umask $2, TZ=$3, LANG=$4"
    if ! (
        umask "$2"
        unset SOURCE_DATE_EPOCH LANGUAGE LC_ALL LC_CTYPE LC_COLLATE LC_MESSAGES LC_NUMERIC \
            LC_TIME LC_MONETARY
        export TZ=$3 LANG=$4
        cd "$folder"
        cmake --preset default -DCORVENNA_BUILD_TESTS=OFF -DCORVENNA_BUILD_BENCH=OFF
        cmake --build build
        scripts/package.sh build
    ) >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "reproducible: the build in $folder failed (its log: $log)" >&2
        return 1
    fi
}

started=$(date +%s)
build "$one" 0022 UTC C.UTF-8
# A minute apart at least, so that any time read from the clock differs.
while [ $(($(date +%s) - started)) -lt 60 ]; do sleep 5; done
build "$two" 0002 Asia/Tokyo C
echo "reproducible: both builds took $(($(date +%s) - started)) s"

# The install rules give the modes, whatever the umask of who installs.
staged="$work/staged"
(umask 0002 && DESTDIR="$staged" cmake --install "$two/build" --prefix /usr >/dev/null)
wrong=$(cd "$staged" && find . -mindepth 1 \( \( -type d ! -perm 0755 \) -o \
    \( -type f ! -perm 0644 ! -perm 0755 \) \) -printf '%m %p\n')
if [ -n "$wrong" ]; then
    echo "reproducible: installed with umask 0002, these have modes of the umask:" >&2
    echo "$wrong" >&2
    exit 1
fi

first=$(ls "$one"/build/corvenna_*_amd64.deb)
second=$(ls "$two"/build/corvenna_*_amd64.deb)
compare "$first" "$second"
