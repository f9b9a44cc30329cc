#!/usr/bin/env bash
# Start-up of the program against a bare Qt Widgets window of the same size and title
# (qm3_barewindow): time from starting each to its first frame on screen, several runs each,
# taken alternately under one virtual display. Prints both medians and their ratio, the processor
# time each used up to its first frame, and the program's medians per start-up stage. The same
# bare window linked with the program's shared libraries (qm3_barewindow_libs) is timed alongside:
# what loading those costs before any of the program's code runs.
#
#   bench/startup_ratio.sh [--connect ADDRESS] [RUNS]     (RUNS: 15 unless given)
#
# --connect ADDRESS also times `qm3 --connect wifi:ADDRESS` against a simulated processor started
# here on ADDRESS (loopback only, 127.x.y.z; ports 5000 and 8899 there must be free).
# Needs the optimised build (source scripts/lib.sh; qm3_build_release) and Xvfb. Both programs
# report their first frame themselves when QM3_STARTUP_MARKS is set (window/startupmarks.h): the
# repaint after the first paint has been flushed to the display, more precise than polling the
# window list. Fails loudly when a program shows no window.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
B=${QM3_MEASURE_BIN:-build-release/bin}   # another build to compare with
runs=15
address=
while [ $# -gt 0 ]; do
    case "$1" in
    --connect) address=${2:?--connect needs an address}; shift 2 ;;
    -h | --help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) runs=$1; shift ;;
    esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "startup_ratio: RUNS must be a positive number, not '$runs'" >&2; exit 2; }
if [ -n "$address" ] && ! [[ "$address" =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
    echo "startup_ratio: --connect takes a loopback address (127.x.y.z), not '$address'" >&2
    exit 2
fi
for exe in qm3 qm3_barewindow qm3_barewindow_libs ${address:+qm3sim}; do
    [ -x "$B/$exe" ] || { echo "startup_ratio: $B/$exe is missing; build it: source scripts/lib.sh; qm3_build_release" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "startup_ratio: needs Xvfb" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qm3startup.XXXXXX")
xvfb=
sim=
cleanup() {
    [ -n "$sim" ] && kill "$sim" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# One display for the whole run, so that every start meets the same server.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "startup_ratio: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
mkfifo "$work/tick"
exec 4<>"$work/tick"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

if [ -n "$address" ]; then
    $B/qm3sim --bind "$address" --tcp-port 5000 --wifi-port 8899 --udp-port 0 >"$work/sim.out" 2>&1 &
    sim=$!
    for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
    grep -q '^ready' "$work/sim.out" || { echo "startup_ratio: the simulated processor did not start" >&2; cat "$work/sim.out" >&2; exit 1; }
fi

# Starts one program, which ends itself after its first frame; appends "STAGE MICROSECONDS"
# lines (time since the start) to $work/NAME.stages and the first frame's to $work/NAME.frames.
start_once() {
    local name=$1 count=$2 mode=quit
    shift 2
    # The program's uncounted first start runs to its end: what it keeps for the next start (the
    # drawn background) is then in place, as after any earlier use.
    [ "$count" = no ] && [ "${name#qm3}" != "$name" ] && mode=warm
    local err="$work/$name.err" t0 pid status=0
    t0=${EPOCHREALTIME/./}
    QM3_STARTUP_MARKS=$mode "$@" >/dev/null 2>"$err" &
    pid=$!
    # Waits without starting anything that would compete with the start-up: read on a pipe
    # nobody writes to is the shell's own sleep.
    while kill -0 "$pid" 2>/dev/null; do
        if [ $(( ${EPOCHREALTIME/./} - t0 )) -gt 10000000 ]; then
            kill -9 "$pid" 2>/dev/null || true
            break
        fi
        read -r -t 0.02 -u 4 || true
    done
    wait "$pid" || status=$?
    if ! grep -q '^startup-mark first-frame ' "$err"; then
        echo "startup_ratio: $name showed no window within 10 s (exit status $status)" >&2
        cat "$err" >&2
        exit 1
    fi
    [ "$count" = yes ] || return 0
    awk -v t0="$t0" '$1 == "startup-mark" { printf "%s %d\n", $2, $3 - t0 }' "$err" >>"$work/$name.stages"
    awk -v t0="$t0" '$1 == "startup-mark" && $2 == "first-frame" { printf "%d\n", $3 - t0 }' "$err" >>"$work/$name.frames"
    awk '$1 == "startup-mark" && $2 == "first-frame" { print $4 }' "$err" >>"$work/$name.cpu"
}

programs=(bare barelibs qm3)
[ -n "$address" ] && programs+=(qm3connect)
start_program() {
    case "$1" in
    bare) start_once bare "$2" $B/qm3_barewindow ;;
    barelibs) start_once barelibs "$2" $B/qm3_barewindow_libs ;;
    qm3) start_once qm3 "$2" $B/qm3 ;;
    qm3connect) start_once qm3connect "$2" $B/qm3 --connect "wifi:$address" ;;
    esac
}

# A first start of each warms the caches (files, fonts) and is not counted.
for p in "${programs[@]}"; do start_program "$p" no; done
for i in $(seq "$runs"); do
    # Alternately, and in turned order every other round, so that neither always follows the other.
    if [ $((i % 2)) -eq 1 ]; then order=("${programs[@]}"); else order=(); for ((k = ${#programs[@]} - 1; k >= 0; k--)); do order+=("${programs[k]}"); done; fi
    for p in "${order[@]}"; do start_program "$p" yes; done
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) exit; if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

bare=$(median <"$work/bare.frames")
echo "runs: $runs each, alternately, display $DISPLAY"
echo "start to first frame, median: bare window $(ms "$bare") ms"
for p in "${programs[@]}"; do
    [ "$p" = bare ] && continue
    m=$(median <"$work/$p.frames")
    case "$p" in
    barelibs) label="bare window with the program's libraries" ;;
    qm3) label=qm3 ;;
    *) label="qm3 --connect wifi:$address" ;;
    esac
    echo "start to first frame, median: $label $(ms "$m") ms (min $(ms "$(sort -n "$work/$p.frames" | head -n1)"), max $(ms "$(sort -n "$work/$p.frames" | tail -n1)"))"
    echo "ratio of medians, $label / bare window: $(awk -v a="$m" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')"
done
# Processor time up to the first frame, all threads: less at the mercy of other work on the machine.
barecpu=$(median <"$work/bare.cpu")
for p in "${programs[@]}"; do
    c=$(median <"$work/$p.cpu")
    echo "CPU time to first frame, median: $p $(ms "$c") ms ($(awk -v a="$c" -v b="$barecpu" 'BEGIN { printf "%.2f", a / b }') x the bare window's)"
done
echo "stages, median ms since start (qm3 | bare window with the program's libraries | bare window):"
for stage in main crash-handler application texts fonts window shown first-frame; do
    q=$(awk -v s="$stage" '$1 == s { print $2 }' "$work/qm3.stages" | median)
    l=$(awk -v s="$stage" '$1 == s { print $2 }' "$work/barelibs.stages" | median)
    b=$(awk -v s="$stage" '$1 == s { print $2 }' "$work/bare.stages" | median)
    printf '  %-14s %8s | %8s | %s\n' "$stage" "${q:+$(ms "$q")}" "${l:+$(ms "$l")}" "${b:+$(ms "$b")}"
done
