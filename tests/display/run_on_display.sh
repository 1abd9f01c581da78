#!/usr/bin/env bash
# Corvenna as a person uses it, on a real X display of its own (Xvfb, no window manager): the
# address is typed into the six fields with real key events, the buttons are clicked with the
# mouse, the save dialog gets a typed path, and the saved document is read back with antiword.
# Then the same path is saved to again (answering the overwrite question), and closing the
# preview window must end the program and every office process it started.
#
# Usage: run_on_display.sh PROGRAM CLOSE-WINDOW-HELPER ARTIFACT-FOLDER
# Screenshots of every window and the program's output are kept in ARTIFACT-FOLDER.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 PROGRAM CLOSE-WINDOW-HELPER ARTIFACT-FOLDER" >&2
    exit 2
fi
program=$(realpath -- "$1")
close_window=$(realpath -- "$2")
artifacts=$(realpath -m -- "$3")

# The address typed, one field after another, and the four lines every label must show.
address=("Orla Penhallow" "48 Quarry Bank Road" "Flat 7" "Tregarth" "ME" "04619")
label_lines=("${address[0]}" "${address[1]}" "${address[2]}"
    "${address[3]}, ${address[4]} ${address[5]}")
labels_per_sheet=30

# Bounded waits, in seconds. The office takes well under a second for a run on an idle machine;
# these leave room for a loaded one and for the office's first start with a new profile.
startup_wait=180
run_wait=180
window_wait=60
exit_wait=60

started=$SECONDS
say() { echo "display test [$((SECONDS - started))s]: $*"; }
fail() {
    echo "display test: FAILED: $*" >&2
    exit 1
}

for tool in Xvfb dbus-daemon xdotool import compare convert antiword pgrep od; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -x "$program" ] || fail "no program at $program"
[ -x "$close_window" ] || fail "no window-closing helper at $close_window"

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png "$artifacts"/*.log "$artifacts"/*.txt
root=$(mktemp -d "${TMPDIR:-/tmp}/corvenna-display.XXXXXX")
xvfb_pid=""
bus_pid=""
program_pid=""

# Whatever happens, the display, the program and any office it left are ended, by their ids.
cleanup() {
    local status=$?
    set +e
    trap - EXIT
    if [ "$status" -ne 0 ] && [ -n "$xvfb_pid" ] && [ -n "${DISPLAY:-}" ]; then
        import -window root "$artifacts/failure-screen.png" 2>/dev/null &&
            echo "display test: the screen at the failure is in $artifacts/failure-screen.png" >&2
        if [ -s "$artifacts/program.log" ]; then
            echo "display test: the program's output:" >&2
            tail -n 40 "$artifacts/program.log" >&2
        fi
    fi
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill -KILL "$program_pid" 2>/dev/null
        wait "$program_pid" 2>/dev/null
    fi
    local leftover
    for leftover in $(pgrep -f -- "$root"); do
        kill -KILL "$leftover" 2>/dev/null
    done
    if [ -n "$bus_pid" ]; then
        kill "$bus_pid" 2>/dev/null
        wait "$bus_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$root"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# --- helpers -------------------------------------------------------------------------------

# shellcheck source=tests/display/program-windows.sh
. "$(dirname "$0")/program-windows.sh"

# Fails at once, with a screenshot, when the program shows its error report.
no_error_box() {
    local box
    box=$(windows_titled 'Application Error' | head -n 1)
    if [ -n "$box" ]; then
        import -window "$box" "$artifacts/error-box.png" 2>/dev/null
        fail "the program showed an error report (screenshot: $artifacts/error-box.png)"
    fi
}

# is_gone TITLE ID: window ID is no longer shown (under that title).
is_gone() {
    local ids
    ids=$(windows_titled "$1")
    [[ $'\n'$ids$'\n' != *$'\n'$2$'\n'* ]]
}

# expect_size ID WIDTH HEIGHT WHAT: the clicks below go to fixed places in the windows.
expect_size() {
    local width height
    read -r width height < <(xdotool getwindowgeometry --shell "$1" |
        awk -F= '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print w, h }')
    if [ "$width" != "$2" ] || [ "$height" != "$3" ]; then
        import -window "$1" "$artifacts/unexpected-window.png" 2>/dev/null
        fail "$4 is ${width}x${height}, expected $2x$3 (screenshot:" \
            "$artifacts/unexpected-window.png)"
    fi
}

# Gives the window the keyboard (there is no window manager to do it).
focus() {
    timeout 10 xdotool windowfocus --sync "$1" || fail "window $1 did not take the keyboard focus"
}

# screenshot ID NAME: waits until two captures a moment apart agree (the window has finished
# drawing), then keeps the capture as ARTIFACT-FOLDER/NAME.png.
screenshot() {
    local id=$1 file="$artifacts/$2.png"
    import -window "$id" "$root/shot.png"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        sleep 0.3
        import -window "$id" "$root/shot-again.png"
        if compare -metric AE "$root/shot.png" "$root/shot-again.png" null: 2>/dev/null; then
            break
        fi
        mv "$root/shot-again.png" "$root/shot.png"
    done
    mv "$root/shot.png" "$file"
}

# check_document PATH: a Word compound document whose text shows the address on every label.
check_document() {
    local path=$1 signature line count
    [ -f "$path" ] || fail "nothing was saved at $path"
    signature=$(od -An -tx1 -N8 "$path" | tr -d ' \n')
    [ "$signature" = d0cf11e0a1b11ae1 ] ||
        fail "$path is not a compound document (it starts with $signature)"
    antiword "$path" >"$artifacts/saved-document.txt" 2>&1 ||
        fail "antiword could not read $path: $(cat "$artifacts/saved-document.txt")"
    for line in "${label_lines[@]}"; do
        count=$({ grep -oF -- "$line" "$artifacts/saved-document.txt" || true; } | wc -l)
        [ "$count" -eq "$labels_per_sheet" ] ||
            fail "antiword shows \"$line\" $count times in $path, expected $labels_per_sheet" \
                "(its text is in $artifacts/saved-document.txt)"
    done
}

# answer_box KNOWN-ID... NAME: waits for a message box of the program (titled like it), keeps a
# screenshot, presses Enter on it (its default button) and waits until it is gone.
answer_box() {
    local name=${*: -1}
    local known=("${@:1:$#-1}")
    wait_for "$window_wait" "message box ($name)" new_window Corvenna "${known[@]}"
    local box=$window
    screenshot "$box" "$name"
    focus "$box"
    xdotool key Return
    wait_for "$window_wait" "closing of the message box ($name)" is_gone Corvenna "$box"
}

# save_as PATH NAME: clicks "Save Results To Word File" and types PATH into the save dialog,
# whose screenshot is kept as NAME.
save_as() {
    # The button: client x 328..648, y 590..617.
    xdotool mousemove --window "$preview" 488 603 click 1
    wait_for "$window_wait" "save dialog" new_window 'Save File'
    local dialog=$window
    focus "$dialog"
    # The name field has the focus when the dialog opens.
    xdotool type --delay 15 "$1"
    screenshot "$dialog" "$2"
    xdotool key Return
    wait_for "$window_wait" "closing of the save dialog" is_gone 'Save File' "$dialog"
}

# --- the display ---------------------------------------------------------------------------

# Xvfb picks a free display number and writes it to the descriptor -displayfd names once it
# accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$root/display-number" >"$artifacts/xvfb.log" 2>&1 &
xvfb_pid=$!
deadline=$((SECONDS + 30))
until [ -n "$(tr -dc 0-9 <"$root/display-number")" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$artifacts/xvfb.log")"
    [ "$SECONDS" -lt "$deadline" ] || fail "Xvfb gave no display number in 30s"
    sleep 0.1
done
DISPLAY=":$(tr -dc 0-9 <"$root/display-number")"
export DISPLAY
say "Xvfb runs on display $DISPLAY"

# --- the session bus -----------------------------------------------------------------------

# A desktop session has a session bus. Without one, Qt's use of D-Bus has libdbus start one
# itself, by forking the program while its office threads run, which the sanitized build can
# deadlock on; a bus of the test's own, as a desktop gives, also keeps the user's bus untouched.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$root/bus-address" \
    >"$artifacts/bus.log" 2>&1 &
bus_pid=$!
deadline=$((SECONDS + 30))
until [ -s "$root/bus-address" ]; do
    kill -0 "$bus_pid" 2>/dev/null || fail "the session bus did not start: $(cat "$artifacts/bus.log")"
    [ "$SECONDS" -lt "$deadline" ] || fail "the session bus gave no address in 30s"
    sleep 0.1
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus-address")
export DBUS_SESSION_BUS_ADDRESS

# --- the program ---------------------------------------------------------------------------

# Fresh settings, working files, office profiles and runtime folder, all in the temporary
# folder. The home page the program may open at start-up goes to a stand-in browser.
mkdir -m 700 "$root/config" "$root/cache" "$root/runtime" "$root/work" "$root/bin" "$root/saved"
printf '#!/bin/sh\necho "$*" >>"%s/opened-addresses.txt"\n' "$artifacts" >"$root/bin/xdg-open"
chmod +x "$root/bin/xdg-open"
settings="$root/config/Quellmark.ini"
target="$root/saved/labels.doc"

(
    cd "$root"
    unset WAYLAND_DISPLAY SESSION_MANAGER
    export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
    export XDG_RUNTIME_DIR="$root/runtime" TEMP="$root/work" PATH="$root/bin:$PATH"
    exec "$program"
) >"$artifacts/program.log" 2>&1 &
program_pid=$!
say "started $program (process $program_pid)"

wait_for "$startup_wait" "main window" new_window Corvenna
main=$window
expect_size "$main" 536 265 "the main window"
say "main window $main is up"

# --- typing the address --------------------------------------------------------------------

# The name field has the focus; Tab goes to the next field.
focus "$main"
for i in "${!address[@]}"; do
    [ "$i" -eq 0 ] || xdotool key Tab
    xdotool type --delay 25 "${address[i]}"
done
# Every keystroke is stored in the settings at once: when all six are there, all keys arrived.
settings_hold_address() {
    local i
    for i in "${!address[@]}"; do
        grep -qxF "Text$((i + 1))=${address[i]}" "$settings" 2>/dev/null || return 1
    done
}
wait_for "$window_wait" "typed address in $settings" settings_hold_address
screenshot "$main" main-window
say "the address is typed"

# --- the label run and the preview ---------------------------------------------------------

# "Start Creating Template": client x 8..528, y 42..69.
xdotool mousemove --window "$main" 268 55 click 1
wait_for "$run_wait" "preview window" new_window Corvenna "$main"
preview=$window
expect_size "$preview" 656 626 "the preview window"
wait_for "$window_wait" "hiding of the main window" is_gone Corvenna "$main"
screenshot "$preview" preview-window
# The view (client 8..630, 8..503) shows the sheet: dark text on white, not an empty view.
ink=$(convert "$artifacts/preview-window.png" -crop 620x493+9+9 +repage -colorspace Gray \
    -threshold 50% -negate -format '%[fx:mean]' info:)
awk -v ink="$ink" 'BEGIN { exit !(ink > 0.002) }' ||
    fail "the preview shows no label sheet (dark share $ink; see $artifacts/preview-window.png)"
working_documents=$(find "$root/work" -name '*.doc' | wc -l)
[ "$working_documents" -eq 1 ] ||
    fail "$working_documents filled documents in the working folder while the preview is shown"
say "preview window $preview shows the sheet"

# --- saving, to a new file and then over it ------------------------------------------------

save_as "$target" save-dialog
answer_box "$preview" done-box
check_document "$target"
say "saved to a new file: $labels_per_sheet labels"

echo "not a document" >"$target"
save_as "$target" save-dialog-overwrite
answer_box "$preview" overwrite-question
answer_box "$preview" done-box-after-overwrite
check_document "$target"
say "saved over the file: $labels_per_sheet labels"

# --- closing the preview ends the program --------------------------------------------------

"$close_window" "$preview" || fail "could not ask the preview window to close"
wait_for_exit() { ! program_running; }
deadline=$((SECONDS + exit_wait))
until wait_for_exit; do
    [ "$SECONDS" -lt "$deadline" ] ||
        fail "the program still runs ${exit_wait}s after the preview window was closed"
    sleep 0.1
done
exit_status=0
wait "$program_pid" || exit_status=$?
ended_pid=$program_pid
program_pid=""
[ "$exit_status" -eq 0 ] || fail "the program exited with status $exit_status"
say "closing the preview ended the program"

# No office process of this program outlives it: each is named by its pipe (the program's
# process id in it) and by its profile in this test's temporary folder. One killed with the
# program may take a moment to leave the process table.
office_leftovers() {
    {
        pgrep -af -- "corvenna[_-]${ended_pid}[_-]" || true
        pgrep -af -- "$root" || true
    } | sort -u
}
deadline=$((SECONDS + 3))
leftovers=$(office_leftovers)
while [ -n "$leftovers" ] && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
    leftovers=$(office_leftovers)
done
[ -z "$leftovers" ] || fail "office processes outlived the program:"$'\n'"$leftovers"
# Leaving the preview deletes the filled document; the other working files are gone after use.
remaining=$(find "$root/work" -mindepth 1)
[ -z "$remaining" ] || fail "working files left after the program ended:"$'\n'"$remaining"

say "passed; screenshots in $artifacts"
