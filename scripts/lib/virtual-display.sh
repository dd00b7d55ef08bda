# Starts and stops an Xvfb display for the Windows programs run under Wine.
start_virtual_display() {
    [ -n "${TL2_XVFB_PID:-}" ] && return 0
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    TL2_XVFB_PID=$!
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}

stop_virtual_display() {
    [ -n "${TL2_XVFB_PID:-}" ] && kill "$TL2_XVFB_PID" 2>/dev/null
    TL2_XVFB_PID=""
}
