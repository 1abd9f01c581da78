# Sourced by the benchmarks that need a real X display: start_virtual_display starts Xvfb on a
# display number it picks itself (-displayfd: a free one, never a guess), exports DISPLAY and
# ends Xvfb when the calling script exits.
start_virtual_display() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number_file" \
        >/dev/null 2>&1 &
    virtual_display_pid=$!
    trap 'kill "$virtual_display_pid" 2>/dev/null || true' EXIT
    local tries=0
    until [ -n "$(tr -dc 0-9 <"$number_file")" ]; do
        if ! kill -0 "$virtual_display_pid" 2>/dev/null || [ $((tries += 1)) -gt 300 ]; then
            echo "bench: Xvfb did not start" >&2
            rm -f "$number_file"
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=":$(tr -dc 0-9 <"$number_file")"
    export DISPLAY
    rm -f "$number_file"
}
