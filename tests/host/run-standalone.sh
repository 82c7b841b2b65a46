#!/bin/sh
# Starts the Standalone application under a virtual X display, checks that it shows its window
# with the editor in it, and ends it twice: with SIGINT, which the application answers with its
# own quit (exit status 0), and with SIGTERM, which must end it at once without a crash or a
# hang. Usage: run-standalone.sh APP (re-runs itself under xvfb-run when no display is set).
app="$1"
if [ ! -x "$app" ]; then
    echo "no Standalone application at '$app'"
    exit 1
fi

if [ -z "$QUANDREL_UNDER_XVFB" ]; then
    QUANDREL_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

workdir=$(mktemp -d)
app_pid=""
trap '[ -n "$app_pid" ] && kill -KILL $app_pid 2>/dev/null; rm -rf "$workdir"' EXIT
# The application keeps its settings under the home folder: give it a fresh one.
export HOME="$workdir/home"
mkdir -p "$HOME"

window_timeout_s=30
exit_timeout_s=20

# Waits until a viewable top-level window titled "Quandrel" exists; prints its xwininfo.
wait_for_window() {
    i=0
    while [ $i -lt $((window_timeout_s * 2)) ]; do
        id=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Quandrel":.*/\1/p' | head -n 1)
        if [ -n "$id" ] && xwininfo -id "$id" > "$workdir/window.txt" 2>/dev/null &&
           grep -q "Map State: IsViewable" "$workdir/window.txt"; then
            return 0
        fi
        kill -0 $app_pid 2>/dev/null || { echo "the application exited before showing a window"; return 1; }
        sleep 0.5
        i=$((i + 1))
    done
    echo "no viewable Quandrel window after ${window_timeout_s} s"
    return 1
}

# Waits for the application to exit and sets `status` to its exit status, or to "hang". An exited
# child stays a zombie until this shell reaps it with `wait`, so the loop looks at its state.
wait_for_exit() {
    i=0
    while [ $i -lt $((exit_timeout_s * 2)) ]; do
        state=$(ps -o stat= -p $app_pid 2>/dev/null)
        case "$state" in
            "" | Z*)
                wait $app_pid
                status=$?
                app_pid=""
                return
                ;;
        esac
        sleep 0.5
        i=$((i + 1))
    done
    status="hang"
}

start_app() {
    "$app" > "$workdir/app-$1.log" 2>&1 &
    app_pid=$!
}

fail() {
    echo "$1"
    cat "$workdir"/app-*.log 2>/dev/null
    exit 1
}

# Run 1: the window, its size and its content; then SIGINT and the application's own quit.
start_app interrupt
wait_for_window || fail "run 1: no window"
width=$(sed -n 's/^ *Width: //p' "$workdir/window.txt")
height=$(sed -n 's/^ *Height: //p' "$workdir/window.txt")
echo "window ${width} x ${height}"
# The editor is 1240 x 350 design units shown at 55 %: 682 x 193 plus the window's own bars.
[ "$width" -ge 682 ] && [ "$width" -le 800 ] && [ "$height" -ge 192 ] && [ "$height" -le 400 ] ||
    fail "run 1: unexpected window size"
sleep 1 # let the editor's timer paint the readouts and the meter
import -window root "$workdir/screen.png" || fail "run 1: no screenshot"
colours=$(convert "$workdir/screen.png" -format %k info:)
echo "screenshot shows $colours colours"
[ "$colours" -ge 100 ] || fail "run 1: the window looks empty"

kill -INT $app_pid
wait_for_exit
[ "$status" = "0" ] || fail "run 1: after SIGINT the exit status is $status, expected 0"
echo "SIGINT: clean quit"

# Run 2: SIGTERM ends the application by the signal's default action, not by a crash.
start_app terminate
wait_for_window || fail "run 2: no window"
kill -TERM $app_pid
wait_for_exit
[ "$status" = "0" ] || [ "$status" = "143" ] ||
    fail "run 2: after SIGTERM the exit status is $status, expected 0 or 143"
echo "SIGTERM: ended with status $status"
echo "the Standalone application showed its window and quit cleanly"
