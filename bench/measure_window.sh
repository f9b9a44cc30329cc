#!/usr/bin/env bash
# Start-up time, idle CPU and peak memory of a program connected over WiFi or USB to the simulated
# processor, its idle cost against the floor (the bare window repainting one box at the program's
# own meter rate, measured alternately with it), then the time from the processor going away to
# the window saying so.
# Run under a display, e.g.: xvfb-run -a -s "-screen 0 1280x1024x24" bench/measure_window.sh [SECONDS]
#   --link wifi|usb  the link measured (default wifi); usb runs qm3demo on the simulator's USB socket
#   --rounds N       program and floor windows of SECONDS each, taken in turn N times (default 1)
#   --floor-boxes N  the floor repaints N boxes at the meters' places (8: as many as a report
#                    changes; default 1, see bench/idle_floor.sh)
#   --floor-polls    the floor polls the simulator as the program does (a meter read every second
#                    tick of the link, the boxes repainted on each reply): the fewest wake-ups any
#                    program showing the processor's meters has
# Each window also counts the process's context switches (its wake-ups) per second.
#   --log            open the communication log (Ctrl+L) before measuring, to see what it costs open
#   --address 127.x  where the simulated processor listens (default 127.0.0.1; loopback only)
# Needs the release build (scripts/run builds it) and xdotool; over WiFi ports 8899 and 5000 on the
# address must be free. Fails loudly when the program does not connect.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QM3_MEASURE_BIN:-build-release/bin}   # another build to compare with
addr=127.0.0.1
open_log=
link=wifi
rounds=1
boxes=1
polls=
while [ $# -gt 0 ]; do
    case "$1" in
        --log) open_log=1; shift ;;
        --address) addr=${2:?--address needs a 127.x address}; shift 2 ;;
        --link) link=${2:?--link needs wifi or usb}; shift 2 ;;
        --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
        --floor-boxes) boxes=${2:?--floor-boxes needs a number}; shift 2 ;;
        --floor-polls) polls=1; shift ;;
        --) shift; break ;;
        -*) echo "measure_window: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
case "$addr" in
    127.*) ;;
    *) echo "measure_window: $addr is not a loopback address" >&2; exit 2 ;;
esac
# The meters are polled every second tick: 60 ms ticks on USB, 200 ms on WiFi.
case "$link" in
    wifi) meter_ms=400 tick_ms=200 ;;
    usb) meter_ms=120 tick_ms=60 ;;
    *) echo "measure_window: --link takes wifi or usb, not $link" >&2; exit 2 ;;
esac
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "measure_window: --rounds takes a positive number" >&2; exit 2; }
idle_s=${1:-60}
command -v xdotool >/dev/null || { echo "measure_window: needs xdotool" >&2; exit 2; }
[ -x "$B/qm3_barewindow" ] || { echo "measure_window: $B/qm3_barewindow is missing" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qm3measure.XXXXXX")
sim=
qm3=
floor=
cleanup() {
    # Under set -e a failing kill (the program already gone) would end the clean-up before the
    # simulator is stopped, leaving it on the ports.
    if [ -n "$floor" ]; then kill "$floor" 2>/dev/null || true; fi
    if [ -n "$qm3" ]; then kill "$qm3" 2>/dev/null || true; fi
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$link" = usb ]; then
    $B/qm3sim --bind "$addr" --tcp-port 0 --wifi-port 0 --udp-port 0 --usb-socket "$work/usb.sock" >"$work/sim.out" 2>&1 &
else
    $B/qm3sim --bind "$addr" --tcp-port 5000 --wifi-port 8899 --udp-port 0 >"$work/sim.out" 2>&1 &
fi
sim=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/sim.out" || { echo "measure_window: the simulated processor did not start" >&2; cat "$work/sim.out" >&2; exit 1; }

t0=$(date +%s%N)
if [ "$link" = usb ]; then
    QM3_FAKEHID_SOCKET="$work/usb.sock" QT_LOGGING_RULES="qm3.link.info=true" $B/qm3demo --connect usb >"$work/qm3.log" 2>&1 &
else
    QT_LOGGING_RULES="qm3.link.info=true" $B/qm3 --connect "wifi:$addr" >"$work/qm3.log" 2>&1 &
fi
qm3=$!
until xdotool search --onlyvisible --name "Version:RZ-SV1.02" >/dev/null 2>&1; do
    kill -0 "$qm3" 2>/dev/null || { echo "measure_window: the program exited" >&2; cat "$work/qm3.log" >&2; exit 1; }
    [ $(( ($(date +%s%N) - t0) / 1000000 )) -lt 10000 ] || { echo "measure_window: no window after 10 s" >&2; exit 1; }
    sleep 0.005
done
t1=$(date +%s%N)
echo "start to visible window: $(( (t1 - t0) / 1000000 )) ms"

# 40 requests at 200 ms: connected after about 8 s (USB: 60 ms, under 3 s).
for _ in $(seq 300); do grep -q 'qm3.link: connected' "$work/qm3.log" && break; sleep 0.1; done
if ! grep -q 'qm3.link: connected' "$work/qm3.log"; then
    echo "measure_window: the program did not connect within 30 s; nothing measured" >&2
    cat "$work/qm3.log" >&2
    exit 1
fi
echo "connected over $link: $(( ($(date +%s%N) - t0) / 1000000 )) ms after start"

if [ -n "$open_log" ]; then
    win=$(xdotool search --onlyvisible --name "Version:RZ-SV1.02" | head -n1)
    xdotool windowfocus --sync "$win" key ctrl+l
    for _ in $(seq 50); do xdotool search --onlyvisible --name "^(Communication log|通信记录)$" >/dev/null 2>&1 && break; sleep 0.1; done
    xdotool search --onlyvisible --name "^(Communication log|通信记录)$" >/dev/null 2>&1 ||
        { echo "measure_window: the communication log did not open" >&2; exit 1; }
    echo "communication log open"
fi

# Run time of all of a process's threads in nanoseconds, exact where the ticks below are sampled.
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'; }
# Context switches of all of a process's threads, voluntary and not.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { printf "%d", n }'; }
per_s() { awk -v n="$1" -v s="$idle_s" 'BEGIN { printf "%.1f", n / s }'; }
percent() { awk -v n="$1" -v s="$idle_s" 'BEGIN { printf "%.3f", n / (s * 1e7) }'; }
sleep 2
read -r -a s1 < /proc/$qm3/stat
span0=$(date +%s%N)
qm3_total=0
floor_total=0
for round in $(seq "$rounds"); do
    ns1=$(run_ns "$qm3")
    cs1=$(switches "$qm3")
    sleep "$idle_s"
    ns2=$(run_ns "$qm3")
    qm3_cs=$(( $(switches "$qm3") - cs1 ))
    qm3_ns=$((ns2 - ns1))
    qm3_total=$((qm3_total + qm3_ns))
    # The floor next, while the program idles on (unmeasured): the same machine a moment later.
    if [ -n "$polls" ]; then
        [ "$link" = usb ] && at="usb:$work/usb.sock" || at="tcp:$addr:8899"
        $B/qm3_barewindow --tick "$tick_ms" --boxes "$boxes" --poll "$at" &
    else
        $B/qm3_barewindow --tick "$meter_ms" --boxes "$boxes" &
    fi
    floor=$!
    sleep 3
    kill -0 "$floor" 2>/dev/null || { echo "measure_window: the bare window exited" >&2; exit 1; }
    ns1=$(run_ns "$floor")
    cs1=$(switches "$floor")
    sleep "$idle_s"
    ns2=$(run_ns "$floor")
    floor_cs=$(( $(switches "$floor") - cs1 ))
    kill "$floor"; wait "$floor" 2>/dev/null || true; floor=
    floor_ns=$((ns2 - ns1))
    floor_total=$((floor_total + floor_ns))
    [ -n "$polls" ] && what="$boxes box(es) per reply to a poll every second $tick_ms ms tick" || what="$boxes box(es) every $meter_ms ms"
    echo "round $round over $idle_s s: program $(percent "$qm3_ns") % ($(per_s "$qm3_cs") switches/s), floor ($what) $(percent "$floor_ns") % ($(per_s "$floor_cs") switches/s) of one core, ratio $(awk -v a="$qm3_ns" -v b="$floor_ns" 'BEGIN { printf "%.2f", a / b }'), load $(cut -d' ' -f1-3 /proc/loadavg)"
done
read -r -a s2 < /proc/$qm3/stat
span=$(awk -v a="$span0" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')
grep -q 'qm3.link: lost\|qm3.link: no answer' "$work/qm3.log" && { echo "measure_window: the link dropped while idle" >&2; exit 1; }
ticks=$(( (${s2[13]} + ${s2[14]}) - (${s1[13]} + ${s1[14]}) ))
hz=$(getconf CLK_TCK)
echo "idle CPU over ${span} s, meters moving: $ticks ticks (CLK_TCK $hz) = $(awk -v t="$ticks" -v h="$hz" -v s="$span" 'BEGIN { printf "%.2f", 100 * t / (h * s) }') % of one core"
echo "run time over $((idle_s * rounds)) s measured: $((qm3_total / 1000000)) ms = $(awk -v n="$qm3_total" -v s="$((idle_s * rounds))" 'BEGIN { printf "%.3f", n / (s * 1e7) }') % of one core ($link)"
echo "floor over $((idle_s * rounds)) s: $((floor_total / 1000000)) ms; program / floor: $(awk -v a="$qm3_total" -v b="$floor_total" 'BEGIN { printf "%.2f", a / b }')"
grep -E "VmHWM" /proc/$qm3/status

# The processor goes away: how long until the window has closed the link and said so.
t2=$(date +%s%N)
kill "$sim"; wait "$sim" 2>/dev/null || true; sim=
until grep -q 'qm3.link: lost' "$work/qm3.log"; do
    [ $(( ($(date +%s%N) - t2) / 1000000 )) -lt 5000 ] || { echo "measure_window: the loss was not noticed within 5 s" >&2; exit 1; }
    sleep 0.001
done
echo "peer gone to connection lost: $(( ($(date +%s%N) - t2) / 1000000 )) ms"
