#!/usr/bin/env bash
# Instructions per meter report: the program connected to the simulated processor over WiFi or USB
# against the bare window repainting one box at the same rate, and eight boxes at the meters'
# places (what a report changes: qm3_barewindow --boxes 8), all counted by callgrind over SECONDS
# of idle (everything the process runs: ticks, the link, parsing, painting, flushing), divided by
# the reports the program showed and the repaints the bare window made.
#
#   bench/report_cost.sh [--link wifi|usb] [--address 127.x.y.z] [--after S] [SECONDS]    (SECONDS: 30)
#
# Counting starts S seconds (default 2) after the program connected: the meter texts keep a picture
# of each value they have shown, so the first minutes pay for each new value's layout once.
#
# Run under a display, e.g.: xvfb-run -a -s "-screen 0 1280x1024x24" bench/report_cost.sh
# Needs the release build, valgrind and xdotool; over WiFi ports 8899 and 5000 on the address must
# be free. QM3_REPORT_COST_KEEP=DIR keeps both callgrind files there (for callgrind_annotate).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
B=${QM3_MEASURE_BIN:-build-release/bin}
addr=127.0.0.1
link=wifi
after=2
while [ $# -gt 0 ]; do
    case "$1" in
    --address) addr=${2:?--address needs a 127.x address}; shift 2 ;;
    --link) link=${2:?--link needs wifi or usb}; shift 2 ;;
    --after) after=${2:?--after needs seconds}; shift 2 ;;
    -h | --help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "report_cost: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
case "$addr" in
127.*) ;;
*) echo "report_cost: $addr is not a loopback address" >&2; exit 2 ;;
esac
case "$link" in
wifi) meter_ms=400 ;;
usb) meter_ms=120 ;;
*) echo "report_cost: --link takes wifi or usb, not $link" >&2; exit 2 ;;
esac
secs=${1:-30}
for tool in valgrind callgrind_control xdotool; do
    command -v "$tool" >/dev/null || { echo "report_cost: needs $tool" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qm3cost.XXXXXX")
sim=
prog=
cleanup() {
    if [ -n "$prog" ]; then kill "$prog" 2>/dev/null || true; fi
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Counting starts only when asked (callgrind_control -i on) and ends with the dump. Started in the
# background, the shell becomes valgrind, so that $! is the process to ask.
cg() { exec valgrind --tool=callgrind --instr-atstart=no --compress-strings=no --compress-pos=no \
    --callgrind-out-file="$1" "${@:2}"; }

# Instructions in a dump, and the calls made to the function whose name begins with $2.
total() { awk '$1 == "summary:" { print $2 }' "$1"; }
calls() {
    awk -v f="$2" 'index($0, "cfn=") == 1 { hit = index(substr($0, 5), f) == 1; next }
        hit && index($0, "calls=") == 1 { split(substr($0, 7), a, " "); n += a[1]; hit = 0 }
        END { printf "%d", n }' "$1"
}

# Counts one process for secs from now; its dump lands in $1.
count_window() {
    local pid=$1
    callgrind_control -i on "$pid" >/dev/null 2>&1
    sleep "$secs"
    callgrind_control -d "$pid" >/dev/null 2>&1
    callgrind_control -i off "$pid" >/dev/null 2>&1
}

if [ "$link" = usb ]; then
    $B/qm3sim --bind "$addr" --tcp-port 0 --wifi-port 0 --udp-port 0 --usb-socket "$work/usb.sock" >"$work/sim.out" 2>&1 &
else
    $B/qm3sim --bind "$addr" --tcp-port 5000 --wifi-port 8899 --udp-port 0 >"$work/sim.out" 2>&1 &
fi
sim=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/sim.out" || { echo "report_cost: the simulated processor did not start" >&2; cat "$work/sim.out" >&2; exit 1; }

if [ "$link" = usb ]; then
    QM3_FAKEHID_SOCKET="$work/usb.sock" QT_LOGGING_RULES="qm3.link.info=true" cg "$work/qm3.cg" $B/qm3demo --connect usb >"$work/qm3.log" 2>&1 &
else
    QT_LOGGING_RULES="qm3.link.info=true" cg "$work/qm3.cg" $B/qm3 --connect "wifi:$addr" >"$work/qm3.log" 2>&1 &
fi
prog=$!
for _ in $(seq 600); do grep -q 'qm3.link: connected' "$work/qm3.log" && break; sleep 0.1; done
grep -q 'qm3.link: connected' "$work/qm3.log" || { echo "report_cost: the program did not connect within 60 s" >&2; cat "$work/qm3.log" >&2; exit 1; }
sleep "$after"
count_window "$prog"
grep -q 'qm3.link: lost\|qm3.link: no answer' "$work/qm3.log" && { echo "report_cost: the link dropped while counting" >&2; exit 1; }
kill "$prog"; wait "$prog" 2>/dev/null || true; prog=
qm3_dump=$(ls "$work"/qm3.cg.* | head -n1)

# One floor: its callgrind dump in $work/floor$1.cg.1.
count_floor() {
    cg "$work/floor$1.cg" $B/qm3_barewindow --tick "$meter_ms" --boxes "$1" >"$work/floor.log" 2>&1 &
    prog=$!
    until xdotool search --onlyvisible --name "Version:RZ-SV1.02" >/dev/null 2>&1; do
        kill -0 "$prog" 2>/dev/null || { echo "report_cost: the bare window exited" >&2; cat "$work/floor.log" >&2; exit 1; }
        sleep 0.1
    done
    sleep 2
    count_window "$prog"
    kill "$prog"; wait "$prog" 2>/dev/null || true; prog=
}
count_floor 1
count_floor 8

q_ir=$(total "$qm3_dump")
q_n=$(calls "$qm3_dump" "CQM3Dlg::OnRealData(")
echo "over $secs s under callgrind, $after s after connecting, $link, load $(cut -d' ' -f1-3 /proc/loadavg):"
[ "$q_n" -gt 0 ] || { echo "report_cost: no reports counted" >&2; exit 1; }
echo "  program: $q_ir instructions, $q_n meter reports: $((q_ir / q_n)) per report"
for n in 1 8; do
    dump=$(ls "$work"/floor$n.cg.* | head -n1)
    f_ir=$(total "$dump")
    [ "$n" = 1 ] && what="(anonymous namespace)::CTickBox::paintEvent(" || what="(anonymous namespace)::CTickBoxes::paintEvent("
    f_n=$(calls "$dump" "$what")
    [ "$f_n" -gt 0 ] || { echo "report_cost: the floor of $n boxes painted nothing" >&2; exit 1; }
    echo "  floor, $n box(es) every $meter_ms ms: $f_ir instructions, $f_n paints: $((f_ir / f_n)) per paint; program per report / this: $(awk -v a="$((q_ir / q_n))" -v b="$((f_ir / f_n))" 'BEGIN { printf "%.2f", a / b }')"
    if [ -n "${QM3_REPORT_COST_KEEP:-}" ]; then
        mkdir -p "$QM3_REPORT_COST_KEEP"
        cp "$dump" "$QM3_REPORT_COST_KEEP/floor$n-$link.cg"
    fi
done
[ -z "${QM3_REPORT_COST_KEEP:-}" ] || cp "$qm3_dump" "$QM3_REPORT_COST_KEEP/qm3-$link.cg"
