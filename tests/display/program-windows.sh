# The program's windows on an X display, as the display tests look at them. Sourced; the test
# sets program_pid and defines fail MESSAGE (which ends it) and no_error_box (which fails when
# the program shows its error report).

# Whether the program still runs (a zombie does not).
program_running() {
    local stat
    [ -n "$program_pid" ] && read -r stat 2>/dev/null <"/proc/$program_pid/stat" || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

# Visible windows titled exactly TITLE, one id a line.
windows_titled() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every tenth of a second until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        no_error_box
        program_running || fail "the program ended while waiting for $what"
        [ "$SECONDS" -lt "$deadline" ] || fail "no $what after ${seconds}s"
        sleep 0.1
    done
}

# new_window TITLE KNOWN-ID...: sets $window to a visible window titled TITLE that is none of
# the known ones.
new_window() {
    local title=$1 id
    shift
    for id in $(windows_titled "$title"); do
        if [[ " $* " != *" $id "* ]]; then
            window=$id
            return 0
        fi
    done
    return 1
}
