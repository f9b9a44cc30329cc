#!/bin/sh
# The window as a screen reader meets it: the program under a virtual display of its own, on a
# private session bus with the accessibility bus, driven from the keyboard only, against the
# simulated processor on a USB socket in a temporary folder (no network port at all).
#   atspi_session.sh QM3DEMO QM3SIM LANG
# Exit 77 (skipped) with the reason when no accessibility bus can start here.
set -u
demo=$1 sim=$2 lang=$3
here=$(dirname "$0")
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb dbus-run-session xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/qm3-atspi.XXXXXX")
xpid=
cleanup() {
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
# A display of its own, numbered from the process id far above the low numbers that servers
# choosing their own (-displayfd, xvfb-run -a) take and give back all the time: Xvfb's lock file
# refuses a number in use, and the next one is tried.
display=
for try in $(seq 0 19); do
    n=$(( 400 + ($$ * 7 + try) % 3000 ))
    # -noreset: the server would otherwise reset when its last client leaves (the readiness probe),
    # refusing the program that connects in that moment.
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xpid=$!
    for _ in $(seq 50); do
        [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xpid" 2>/dev/null && { display=$n; break; }
        kill -0 "$xpid" 2>/dev/null || break
        sleep 0.1
    done
    # A socket left by another server is no proof: ours must still run a moment later.
    [ -n "$display" ] && sleep 0.3 && kill -0 "$xpid" 2>/dev/null && break
    display=
    kill "$xpid" 2>/dev/null
    xpid=
done
[ -n "$display" ] || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
echo "$display" >"$work/display"
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The sanitizer build's leak check would report Qt's and the bus's objects at the kill, and the
# strict string checks trip over libxkbcommon-x11's strndup of a keymap name that is not
# terminated (a library's, met only on a real display; every other test runs offscreen).
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:strict_string_checks=0"
rc=0
dbus-run-session -- /usr/bin/python3 "$here/atspi_session.py" "$demo" "$sim" "$lang" "$work" || rc=$?
if [ "$rc" -ne 0 ]; then
    kill -0 "$xpid" 2>/dev/null && echo "(the display $DISPLAY still runs)" || echo "(the display $DISPLAY has gone)"
    tail -n 5 "$work/xvfb.log"
fi
exit "$rc"
