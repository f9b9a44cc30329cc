#!/usr/bin/env bash
# The idle cost of the least a window with live meters does: the bare window (qm3_barewindow) with
# one small opaque box repainted every MS milliseconds, as the program repaints its meters on every
# report. MS defaults to the program's meter rate over WiFi and the network, a report every 400 ms
# (a poll every second tick of 200 ms); over USB it is 120 (ticks of 60 ms). Prints the run time of
# all its threads over SECONDS as a share of one core, the same figure as bench/measure_window.sh
# prints for the program (which runs this floor itself, alternately with the program). BOXES 8
# repaints eight boxes at once where the program's meters are, as a report changes them all.
# POLL (tcp:ADDR:PORT, a simulator's WiFi port, or usb:PATH, its USB socket) polls the simulator as
# the program does, a meter read every second tick of MS (then the link's tick: 200, or 60 over
# USB), and repaints the boxes on each reply.
# Run under a display, e.g.: xvfb-run -a -s "-screen 0 1280x1024x24" bench/idle_floor.sh [SECONDS] [MS] [BOXES] [POLL]
set -euo pipefail
cd "$(dirname "$0")/.."
B=${QM3_MEASURE_BIN:-build-release/bin}
idle_s=${1:-60}
tick_ms=${2:-400}
boxes=${3:-1}
poll=${4:-}
[ -x "$B/qm3_barewindow" ] || { echo "idle_floor: $B/qm3_barewindow is missing; build it: source scripts/lib.sh; qm3_build_release" >&2; exit 2; }
"$B/qm3_barewindow" --tick "$tick_ms" --boxes "$boxes" ${poll:+--poll "$poll"} &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
run_ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'; }
sleep 3
kill -0 "$pid" 2>/dev/null || { echo "idle_floor: the bare window exited" >&2; exit 1; }
ns1=$(run_ns)
sleep "$idle_s"
ns2=$(run_ns)
echo "bare window, $boxes box(es) repainted every ${tick_ms} ms, run time over ${idle_s} s: $(( (ns2 - ns1) / 1000000 )) ms = $(awk -v n="$((ns2 - ns1))" -v s="$idle_s" 'BEGIN { printf "%.3f", n / (s * 1e7) }') % of one core"
