#!/usr/bin/env bash
# Start-up time, idle CPU and peak memory of a program connected over WiFi to the simulated
# processor, then the time from the processor going away to the window saying so.
# Run under a display, e.g.: xvfb-run -a -s "-screen 0 1280x1024x24" bench/measure_window.sh [SECONDS]
#   --log            open the communication log (Ctrl+L) before measuring, to see what it costs open
#   --address 127.x  where the simulated processor listens (default 127.0.0.1; loopback only)
# Needs the release build (scripts/run builds it) and xdotool; ports 8899 and 5000 on the address
# must be free. Fails loudly when the program does not connect.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QM3_MEASURE_BIN:-build-release/bin}   # another build to compare with
addr=127.0.0.1
open_log=
while [ $# -gt 0 ]; do
    case "$1" in
        --log) open_log=1; shift ;;
        --address) addr=${2:?--address needs a 127.x address}; shift 2 ;;
        --) shift; break ;;
        -*) echo "measure_window: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
case "$addr" in
    127.*) ;;
    *) echo "measure_window: $addr is not a loopback address" >&2; exit 2 ;;
esac
idle_s=${1:-60}
command -v xdotool >/dev/null || { echo "measure_window: needs xdotool" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qm3measure.XXXXXX")
sim=
qm3=
cleanup() {
    # Under set -e a failing kill (the program already gone) would end the clean-up before the
    # simulator is stopped, leaving it on the ports.
    if [ -n "$qm3" ]; then kill "$qm3" 2>/dev/null || true; fi
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

$B/qm3sim --bind "$addr" --tcp-port 5000 --wifi-port 8899 --udp-port 0 >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/sim.out" || { echo "measure_window: the simulated processor did not start" >&2; cat "$work/sim.out" >&2; exit 1; }

t0=$(date +%s%N)
QT_LOGGING_RULES="qm3.link.info=true" $B/qm3 --connect "wifi:$addr" >"$work/qm3.log" 2>&1 &
qm3=$!
until xdotool search --onlyvisible --name "Version:RZ-SV1.02" >/dev/null 2>&1; do
    kill -0 "$qm3" 2>/dev/null || { echo "measure_window: the program exited" >&2; cat "$work/qm3.log" >&2; exit 1; }
    [ $(( ($(date +%s%N) - t0) / 1000000 )) -lt 10000 ] || { echo "measure_window: no window after 10 s" >&2; exit 1; }
    sleep 0.005
done
t1=$(date +%s%N)
echo "start to visible window: $(( (t1 - t0) / 1000000 )) ms"

# 40 requests at 200 ms: connected after about 8 s.
for _ in $(seq 300); do grep -q 'qm3.link: connected' "$work/qm3.log" && break; sleep 0.1; done
if ! grep -q 'qm3.link: connected' "$work/qm3.log"; then
    echo "measure_window: the program did not connect within 30 s; nothing measured" >&2
    cat "$work/qm3.log" >&2
    exit 1
fi
echo "connected: $(( ($(date +%s%N) - t0) / 1000000 )) ms after start"

if [ -n "$open_log" ]; then
    win=$(xdotool search --onlyvisible --name "Version:RZ-SV1.02" | head -n1)
    xdotool windowfocus --sync "$win" key ctrl+l
    for _ in $(seq 50); do xdotool search --onlyvisible --name "^(Communication log|通信记录)$" >/dev/null 2>&1 && break; sleep 0.1; done
    xdotool search --onlyvisible --name "^(Communication log|通信记录)$" >/dev/null 2>&1 ||
        { echo "measure_window: the communication log did not open" >&2; exit 1; }
    echo "communication log open"
fi

# Run time of all the program's threads in nanoseconds, exact where the ticks below are sampled.
run_ns() { cat /proc/"$qm3"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'; }
sleep 2
read -r -a s1 < /proc/$qm3/stat
ns1=$(run_ns)
sleep "$idle_s"
read -r -a s2 < /proc/$qm3/stat
ns2=$(run_ns)
grep -q 'qm3.link: lost\|qm3.link: no answer' "$work/qm3.log" && { echo "measure_window: the link dropped while idle" >&2; exit 1; }
ticks=$(( (${s2[13]} + ${s2[14]}) - (${s1[13]} + ${s1[14]}) ))
hz=$(getconf CLK_TCK)
echo "idle CPU over ${idle_s} s, meters moving: $ticks ticks (CLK_TCK $hz) = $(awk -v t="$ticks" -v h="$hz" -v s="$idle_s" 'BEGIN { printf "%.2f", 100 * t / (h * s) }') % of one core"
echo "run time over ${idle_s} s: $(( (ns2 - ns1) / 1000000 )) ms = $(awk -v n="$((ns2 - ns1))" -v s="$idle_s" 'BEGIN { printf "%.3f", n / (s * 1e7) }') % of one core"
grep -E "VmHWM" /proc/$qm3/status

# The processor goes away: how long until the window has closed the link and said so.
t2=$(date +%s%N)
kill "$sim"; wait "$sim" 2>/dev/null || true; sim=
until grep -q 'qm3.link: lost' "$work/qm3.log"; do
    [ $(( ($(date +%s%N) - t2) / 1000000 )) -lt 5000 ] || { echo "measure_window: the loss was not noticed within 5 s" >&2; exit 1; }
    sleep 0.001
done
echo "peer gone to connection lost: $(( ($(date +%s%N) - t2) / 1000000 )) ms"
