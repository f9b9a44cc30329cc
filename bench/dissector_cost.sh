#!/usr/bin/env bash
# What the generated Wireshark dissector costs: tshark's time to read a capture of FRAMES frames of
# a polling session (reads and their replies, writes and their acknowledgements) with qm3.lua,
# against its time on the same capture without it. Best of three runs each; prints both and the
# ratio. --per-segment K puts K frames in each TCP segment (a processor answering a burst).
#
#   bench/dissector_cost.sh [--per-segment K] [--fields] [QM3_LUA] [FRAMES]   (build/qm3.lua, 100000)
#
# --fields also times `-T fields` of the pairing (qm3.response_in, qm3.time) in two passes (-2).
# Needs tshark and text2pcap (Debian packages tshark, wireshark-common); writes only to a
# temporary folder, sends nothing.
set -euo pipefail
export LC_ALL=C
per=1
fields=0
while [ $# -gt 0 ]; do
    case "$1" in
    --per-segment) per=${2:?--per-segment needs a count}; shift 2 ;;
    --fields) fields=1; shift ;;
    -h | --help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "dissector_cost: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
lua=${1:-build/qm3.lua}
frames=${2:-100000}
[ -f "$lua" ] || { echo "dissector_cost: no $lua (build the target qm3_dissector)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkframe() {   # OP DEVICE INDEX GROUP CODE SUB LENGTH [PAYLOAD BYTES...]: a frame in hex
    local op=$1 dev=$2 idx=$3 grp=$4 code=$5 sub=$6 len=$7
    shift 7
    local b=(5A 5A 5A CC "$op" 04 00 00 00 "$dev" "$(printf %02X $((idx & 255)))" "$(printf %02X $((idx >> 8)))"
             "$grp" "$code" "$sub" 00 "$(printf %02X $((len & 255)))" "$(printf %02X $((len >> 8)))" "$@")
    local x=0 i
    for ((i = 3; i < ${#b[@]}; i++)); do x=$((x ^ 16#${b[i]})); done
    echo "${b[*]} $(printf %02X $x) CC"
}
# Four exchanges a polling window makes, one after another: meters, status, a channel's levels, a write.
{
    mkframe A2 01 0 D0 00 00 0
    mkframe 53 01 0 D0 00 00 16 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00
    mkframe A2 01 0 D0 01 00 0
    mkframe 53 01 0 D0 01 00 8 01 00 00 00 00 01 00 00
    mkframe A2 01 3 03 01 00 0
    mkframe 53 01 3 03 01 00 8 04 00 07 00 02 00 01 00
    mkframe A1 01 0 01 00 00 8 04 00 07 00 02 00 01 00
    mkframe 52 01 0 01 00 00 0
} >"$work/templates"
# text2pcap's -D: O lines go from the PC to the processor, I lines back; 1 ms between segments.
awk -v frames="$frames" -v per="$per" '
    { t[NR - 1] = $0 }
    END {
        n = 0; k = 0; us = 0
        while (n < frames) {
            req = ""; rep = ""
            for (i = 0; i < per && n < frames; i++) {
                req = req " " t[2 * (k % 4)]; rep = rep " " t[2 * (k % 4) + 1]; k++; n += 2
            }
            printf "O %02d:%02d:%02d.%06d\n000000%s\n", int(us / 3600e6), int(us / 60e6) % 60, int(us / 1e6) % 60, us % 1000000, req; us += 1000
            printf "I %02d:%02d:%02d.%06d\n000000%s\n", int(us / 3600e6), int(us / 60e6) % 60, int(us / 1e6) % 60, us % 1000000, rep; us += 1000
        }
    }' "$work/templates" >"$work/session.txt"
text2pcap -q -D -t "%H:%M:%S.%f" -4 127.0.0.2,127.0.0.1 -T 40000,5000 "$work/session.txt" "$work/session.pcap" >/dev/null
best() {   # COMMAND...: the best wall time of three runs, in seconds
    local b="" s e d
    for _ in 1 2 3; do
        s=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        e=$(date +%s.%N)
        d=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$d < $b" | bc)" = 1 ]; then b=$d; fi
    done
    echo "$b"
}
packets=$(tshark -r "$work/session.pcap" -T fields -e frame.number 2>/dev/null | tail -1)
found=$(tshark -r "$work/session.pcap" -X "lua_script:$lua" -Y qm3 -T fields -e qm3.op -E occurrence=a \
    -E aggregator=' ' 2>/dev/null | wc -w)
echo "capture: $frames frames, $per per segment, $packets packets; the dissector found $found frames"
plain=$(best tshark -r "$work/session.pcap")
with=$(best tshark -r "$work/session.pcap" -X "lua_script:$lua")
printf 'summary lines: tshark %.2f s, with qm3.lua %.2f s: %.2f x\n' "$plain" "$with" "$(echo "$with / $plain" | bc -l)"
if [ "$fields" = 1 ]; then
    plain=$(best tshark -2 -r "$work/session.pcap" -T fields -e frame.number -e tcp.len)
    with=$(best tshark -2 -r "$work/session.pcap" -X "lua_script:$lua" -T fields -e frame.number -e qm3.response_in -e qm3.time)
    printf 'two-pass fields: tshark %.2f s, with qm3.lua %.2f s: %.2f x\n' "$plain" "$with" "$(echo "$with / $plain" | bc -l)"
fi
