#!/usr/bin/env bash
# The generated Wireshark dissector, first on streams made here (frames sharing and splitting
# segments, bytes between them, a frame cut by the end of the capture, HTTP on the dissector's
# port), then on a real capture: a simulated processor on loopback with replies split in two TCP
# segments, corrupt check bytes and lost replies, a qm3ctl session against it (search, show over
# the network port, set over the WiFi port, a backup) beside an HTTP server on port 5000, captured
# on lo with dumpcap and read back by tshark with the dissector and no decode-as. Every frame
# qm3ctl wrote or read (its --verbose lines carry the decoder's meaning) must be found by tshark
# with the same words; the split reply is reassembled, the corrupt ones are flagged, every request
# is paired with its reply or marked resent, HTTP stays HTTP, no password byte shows in any export.
#   tshark_session.sh QM3SIM QM3CTLDEMO QM3_LUA [ADDRESS]
# ADDRESS defaults to one of this process's own (the block tests/common/ownaddress.h computes): a
# second suite on the same machine, or another test's traffic on lo, never shows in the capture.
# Exit 77 (skipped) when the capture cannot run here (no dumpcap/tshark, no rights on lo).
set -euo pipefail
sim_bin=${1:?usage: tshark_session.sh QM3SIM QM3CTL QM3_LUA [ADDRESS]}
ctl_bin=${2:?}
lua=${3:?}
own_address() {   # the n-th address (0..30) of this process's block in 127.128.0.0/9
    local a=$((0x7F800000 + ($$ & 0x3FFFF) * 32 + $1))
    echo "$((a >> 24)).$(((a >> 16) & 255)).$(((a >> 8) & 255)).$((a & 255))"
}
addr=${4:-$(own_address 0)}
case "$addr" in 127.*) ;; *) echo "only loopback addresses: $addr"; exit 1 ;; esac

skip() { echo "SKIPPED: $*"; exit 77; }
command -v tshark >/dev/null || skip "tshark is not installed (Debian package tshark)"
command -v text2pcap >/dev/null || skip "text2pcap is not installed (Debian package wireshark-common)"

work=$(mktemp -d)
sim_pid=""
cap_pid=""
http_pid=""
cleanup() {
    [ -n "$cap_pid" ] && kill "$cap_pid" 2>/dev/null || true
    [ -n "$http_pid" ] && kill "$http_pid" 2>/dev/null || true
    if [ -n "$sim_pid" ]; then
        # timeout's -k: a simulator that does not stop on SIGTERM is killed 5 s later and said
        # so, instead of holding the test until ctest's limit.
        kill "$sim_pid" 2>/dev/null || true
        local rc=0
        wait "$sim_pid" 2>/dev/null || rc=$?
        [ "$rc" -ne 137 ] || echo "note: the simulator did not stop within 5 s of SIGTERM and was killed" >&2
    fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# First a stream made here, needing no capture rights: two replies and the start of a third in one
# segment, more of it in a second, its rest with bytes that are no frame, an upgrade head (Length
# 2048, 20 bytes), a reply with a wrong check byte, a name write whose Length (11) ends inside its
# name field, a lock write with the password "123456" and a header announcing 401 bytes in a
# third. tshark must say what qm3ctl decode says of the bytes.
mkframe() {   # OP DEVICE INDEX GROUP CODE SUB LENGTH [PAYLOAD BYTES...]: a frame in hex
    local op=$1 dev=$2 idx=$3 grp=$4 code=$5 sub=$6 len=$7
    shift 7
    local b=(5A 5A 5A CC "$op" 04 00 00 00 "$dev" "$(printf %02X $((idx & 255)))" "$(printf %02X $((idx >> 8)))"
             "$grp" "$code" "$sub" 00 "$(printf %02X $((len & 255)))" "$(printf %02X $((len >> 8)))" "$@")
    local x=0 i
    for ((i = 3; i < ${#b[@]}; i++)); do x=$((x ^ 16#${b[i]})); done
    echo "${b[*]} $(printf %02X $x) CC"
}
meters=$(mkframe 53 01 0 D0 00 00 16 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00)
status=$(mkframe 53 01 0 D0 01 00 8 01 00 00 00 00 01 00 00)
lock=$(mkframe 53 01 2 D0 FF 00 10 05 00 00 01 73 65 63 72 65 74)   # password "secret"
head=$(mkframe A1 01 0 C2 00 00 2048)
huge=$(mkframe A2 01 0 D0 00 00 401 | cut -d' ' -f1-18)   # a header announcing 401 bytes
corrupt=$(awk '{ $(NF-1) = "00"; print }' <<<"$status")
name=$(mkframe A1 01 4 D0 08 00 11 41 42 43 44 45 46 47 48 49 4A 4B)
lockw=$(mkframe A1 01 3 D0 FF 00 10 05 00 00 01 31 32 33 34 35 36)   # password "123456"
read -ra bytes <<<"$meters $status $lock EE EE $head $corrupt $name $lockw $huge"
# The lock reply's first piece ends inside its header, the second inside its payload.
{ echo "000000 ${bytes[*]:0:74}"; echo "000000 ${bytes[*]:74:12}"; echo "000000 ${bytes[*]:86}"; } >"$work/segments.txt"
text2pcap -q -4 "$addr,127.0.0.1" -T 5000,40000 "$work/segments.txt" "$work/segments.pcap" >/dev/null 2>&1
"$ctl_bin" decode "${bytes[@]}" >"$work/stream.expected" || true
tshark -r "$work/segments.pcap" -X "lua_script:$lua" -Y qm3 -T fields -e qm3.summary -E occurrence=a \
    -E aggregator='|' 2>/dev/null | tr '|' '\n' | grep . >"$work/stream.found" || true
[ "$(wc -l <"$work/stream.expected")" -eq 9 ] || { cat "$work/stream.expected"; fail "qm3ctl decode did not find nine items"; }
diff "$work/stream.expected" "$work/stream.found" || fail "frames in shared and split segments (< qm3ctl, > tshark)"
! grep -qi 'secret\|73 65 63\|123456\|31 32 33' "$work/stream.found" || fail "the password shown"
[ -z "$(tshark -r "$work/segments.pcap" -X "lua_script:$lua" -Y _ws.lua.error 2>/dev/null)" ] || fail "a Lua error"
echo "a made stream: $(wc -l <"$work/stream.found") items decoded alike"

# No export holds a password byte: not PDML's values and shows, not JSON's raw bytes (-x). The
# packet's own bytes (frame_raw, TCP's payload) are the capture itself and are left out.
no_password_in_exports() {   # PCAP [TSHARK OPTIONS...]
    local pcap=$1
    shift
    tshark -r "$pcap" -X "lua_script:$lua" "$@" -T pdml 2>/dev/null >"$work/pdml"
    awk '/<proto name="qm3/ { on = 1 } on { print } /<\/proto>/ { on = 0 }' "$work/pdml" >"$work/pdml.qm3"
    grep -q 'qm3.password' "$work/pdml.qm3" || fail "no password field in the PDML of $pcap"
    if grep -Ei '736563726574|313233343536|73:65:63|31:32:33|secret|123456' "$work/pdml.qm3" ||
        grep -E 'name="qm3\.(password|check_masked)".* value=' "$work/pdml.qm3"; then
        fail "a password byte in the PDML of $pcap"
    fi
    tshark -r "$pcap" -X "lua_script:$lua" "$@" -T json -x 2>/dev/null >"$work/json"
    python3 - "$work/json" <<'EOF' || fail "a password byte in the JSON (-x) of $pcap"
import json, re, sys
bad = re.compile(r"736563726574|313233343536|secret|123456", re.I)
def walk(o, qm3):
    if isinstance(o, dict) and any(k.startswith(("qm3.password_raw", "qm3.check_masked_raw")) for k in o):
        print("raw bytes of a password in the JSON")
        return 1
    if isinstance(o, dict):
        return sum(walk(v, qm3 or k.startswith("qm3")) for k, v in o.items())
    if isinstance(o, list):
        return sum(walk(v, qm3) for v in o)
    if qm3 and isinstance(o, str) and bad.search(o.replace(":", "")):
        print("in the JSON:", o)
        return 1
    return 0
sys.exit(1 if walk(json.load(open(sys.argv[1])), False) else 0)
EOF
}
no_password_in_exports "$work/segments.pcap"

# A frame cut by the end of the capture: flagged (on the later passes, once the capture is known to
# end), and only that one.
{ cat "$work/segments.txt"; echo "000000 $(cut -d' ' -f1-20 <<<"$status")"; } >"$work/cut.txt"
text2pcap -q -4 "$addr,127.0.0.1" -T 5000,40000 "$work/cut.txt" "$work/cut.pcap" >/dev/null 2>&1
cut=$(tshark -2 -r "$work/cut.pcap" -X "lua_script:$lua" -Y qm3.cut.expert -T fields -e frame.number -e qm3.summary 2>/dev/null)
[ "$cut" = "4	length beyond the bytes: 20 of 28 bytes" ] || fail "the cut frame flagged as: '$cut'"
[ -z "$(tshark -2 -r "$work/segments.pcap" -X "lua_script:$lua" -Y qm3.cut.expert 2>/dev/null)" ] ||
    fail "a whole stream flagged as cut"
echo "a cut frame flagged"

# Pairs by the engine's rule, on an exchange made here: a late answer to an earlier read is its
# answer, not the newest read's; a damaged reply answers nothing and the same request again is a
# resend; a reply nothing waits for is flagged; an acknowledgement naming no block answers a write.
# Columns: packet, what it is, Request in, Response in, Resend of, Resent in, stray.
{
    echo "O 00:00:01.000000"; echo "000000 $(mkframe A2 01 5 D0 08 00 0)"   # read name 5
    echo "O 00:00:02.000000"; echo "000000 $(mkframe A2 01 6 D0 08 00 0)"   # read name 6
    echo "I 00:00:02.250000"; echo "000000 $(mkframe 53 01 5 D0 08 00 12 41 41 41 41 41 41 41 41 41 41 41 41)"
    echo "I 00:00:02.500000"; echo "000000 $(mkframe 53 01 6 D0 08 00 12 42 42 42 42 42 42 42 42 42 42 42 42)"
    echo "O 00:00:03.000000"; echo "000000 $(mkframe A2 01 0 D0 01 00 0)"   # read status
    echo "I 00:00:03.100000"; echo "000000 $corrupt"
    echo "O 00:00:03.200000"; echo "000000 $(mkframe A2 01 0 D0 01 00 0)"
    echo "I 00:00:03.300000"; echo "000000 $status"
    echo "I 00:00:03.400000"; echo "000000 $status"
    echo "O 00:00:04.000000"; echo "000000 $(mkframe A1 01 0 01 00 00 8 04 00 07 00 02 00 01 00)"
    echo "I 00:00:04.125000"; echo "000000 $(mkframe 54 01 0 00 00 00 0)"
} >"$work/pairs.txt"
text2pcap -q -D -t "%H:%M:%S.%f" -4 127.0.0.1,"$addr" -T 40000,5000 "$work/pairs.txt" "$work/pairs.pcap" >/dev/null 2>&1
tshark -2 -r "$work/pairs.pcap" -X "lua_script:$lua" -T fields -e frame.number -e qm3.kind -e qm3.response_to \
    -e qm3.response_in -e qm3.resend -e qm3.resent_in -e qm3.stray.expert -e qm3.time 2>/dev/null |
    awk -F'\t' '{ print $1, $2, $3, $4, $5, $6, ($7 != "" ? "stray" : ""), ($8 != "" ? sprintf("%.3f", $8) : "") }' OFS='|' \
    >"$work/pairs.found"
cat >"$work/pairs.expected" <<'EOF'
1|SYS_PROGRAM_NAME||3||||
2|SYS_PROGRAM_NAME||4||||
3|SYS_PROGRAM_NAME|1|||||1.250
4|SYS_PROGRAM_NAME|2|||||0.500
5|SYS_STATUS||||7||
6|SYS_STATUS||||||
7|SYS_STATUS||8|5|||
8|SYS_STATUS|7|||||0.100
9|SYS_STATUS|||||stray|
10|CH_PARAM_WRITE||11||||
11|?|10|||||0.125
EOF
diff "$work/pairs.expected" "$work/pairs.found" || fail "pairs on a made exchange (< expected, > tshark)"
echo "pairs on a made exchange as the engine makes them"

# HTTP on the dissector's port keeps its dissector: tshark shows the same with the dissector as
# without it.
http_bytes() { printf '%s' "$1" | od -An -v -tx1 | tr -s ' \n' ' '; }
{
    echo "O 000000 $(http_bytes $'GET /metrics HTTP/1.1\r\nHost: processor\r\n\r\n')"
    echo "I 000000 $(http_bytes $'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')"
} >"$work/http.txt"
text2pcap -q -D -4 127.0.0.1,"$addr" -T 40000,5000 "$work/http.txt" "$work/http.pcap" >/dev/null 2>&1
same_protocols() {   # PCAP FILTER: the Protocol and Info columns alike with and without the dissector
    tshark -r "$1" -Y "$2" -T fields -e _ws.col.Protocol -e _ws.col.Info 2>/dev/null >"$work/plain.cols"
    tshark -r "$1" -Y "$2" -X "lua_script:$lua" -T fields -e _ws.col.Protocol -e _ws.col.Info 2>/dev/null \
        >"$work/with.cols"
    grep -q '^HTTP' "$work/plain.cols" || { cat "$work/plain.cols"; fail "no HTTP in $1 even without the dissector"; }
    diff "$work/plain.cols" "$work/with.cols" || fail "the dissector changed what $2 is (< without, > with)"
    [ -z "$(tshark -r "$1" -Y "($2) && (qm3 || qm3search)" -X "lua_script:$lua" 2>/dev/null)" ] ||
        fail "the dissector took some of $2"
}
same_protocols "$work/http.pcap" tcp
# Nor is a connection elsewhere taken for a byte that a frame could start with.
printf 'O 000000 5A\nO 000000 0D 0A\nI 000000 %s\n' "$meters" >"$work/typed.txt"
text2pcap -q -D -4 127.0.0.1,"$addr" -T 40001,2323 "$work/typed.txt" "$work/typed.pcap" >/dev/null 2>&1
[ -z "$(tshark -r "$work/typed.pcap" -X "lua_script:$lua" -Y 'frame.number <= 2 && qm3' 2>/dev/null)" ] ||
    fail "a typed Z taken for a frame"
echo "HTTP on port 5000 stays HTTP"

command -v dumpcap >/dev/null || skip "dumpcap is not installed (Debian package wireshark-common); the made stream passed"
# Opening lo needs root or dumpcap's capture capabilities.
dumpcap -L -i lo >/dev/null 2>&1 ||
    skip "no right to capture on lo (run as root, or give dumpcap cap_net_raw); the made stream passed"

# The test build of qm3ctl runs on the tests' faster clock (tests/common/testclock.h); the split's
# gap shrinks with it.
divisor=${QM3_TEST_CLOCK_DIVISOR:-4}
export QM3CTL_CLOCK_DIVISOR=$divisor QM3_FAKEHID_SOCKET=/nonexistent/qm3-no-usb
split=$((120 / divisor))
gap=$split
# Every reply in two pieces, every 7th reply with a corrupt check byte, on WiFi every 3rd reply
# lost (each costs a resend, so only the short session there). The search responder
# takes a port number (its 0 means off): a random one on our own address, another if it is taken.
for attempt in 1 2 3; do
    udp=$((20000 + RANDOM % 40000))
    timeout -k 5 240 "$sim_bin" --bind "$addr" --tcp-port 0 --wifi-port 0 --udp-port "$udp" \
        --fault "tcp:split=$split" --fault tcp:badcheck=7 --fault "wifi:split=$split" --fault wifi:drop=3 \
        >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    for _ in $(seq 100); do
        grep -q '^ready' "$work/sim.out" && break
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q '^ready' "$work/sim.out" && break
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
done
[ -n "$sim_pid" ] || { cat "$work/sim.err"; fail "the simulator did not start"; }
tcp=$(awk '$1 == "tcp" {print $3}' "$work/sim.out")
wifi=$(awk '$1 == "wifi" {print $3}' "$work/sim.out")

# A web service on port 5000 of our second address, beside the session.
web=$(own_address 1)
mkdir "$work/www" && echo ok >"$work/www/index.html"
python3 -m http.server --bind "$web" --directory "$work/www" 5000 >"$work/http.out" 2>&1 &
http_pid=$!
for _ in $(seq 100); do (echo >"/dev/tcp/$web/5000") 2>/dev/null && break; sleep 0.1; done
(echo >"/dev/tcp/$web/5000") 2>/dev/null || { cat "$work/http.out"; fail "the web service did not start"; }

# The capture: the simulator's address and ports, the web service, and the marks below.
mark=9   # nobody serves it on our address; not a port the dissector takes
timeout -k 5 240 dumpcap -i lo \
    -f "(host $addr and (tcp port $tcp or tcp port $wifi or udp port $udp or udp port $mark)) or (host $web and tcp port 5000)" \
    -w "$work/cap.pcapng" >"$work/dumpcap.out" 2>"$work/dumpcap.err" &
cap_pid=$!
for _ in $(seq 100); do grep -q 'Capturing on' "$work/dumpcap.err" && break; sleep 0.1; done
grep -q 'Capturing on' "$work/dumpcap.err" || { cat "$work/dumpcap.err"; fail "dumpcap did not start"; }
# dumpcap says "Capturing on" before its capture is open, and what is sent meanwhile is lost (the
# search request, under load), and it writes what it captured to the file a while later. So a mark
# (a datagram to our address's port 9) is sent until the capture file holds one, before the session
# and after it: when the end mark is in the file, so is everything sent before it.
await_mark() {   # WORD: sends "capture WORD" until the capture file holds one
    local sent held
    for sent in $(seq 150); do
        echo "capture $1" 2>/dev/null >"/dev/udp/$addr/$mark" || true
        sleep 0.1
        held=$(tshark -r "$work/cap.pcapng" -Y "udp.dstport == $mark && frame contains \"capture $1\"" 2>/dev/null || true)
        if [ -n "$held" ]; then
            echo "capture: the $1 mark held after $sent sent"
            return 0
        fi
        kill -0 "$cap_pid" 2>/dev/null || break
    done
    cat "$work/dumpcap.err"
    fail "the capture never held its $1 mark"
}
await_mark "start"

run_ctl() {
    local rc=0
    timeout 120 "$ctl_bin" --verbose "$@" >>"$work/ctl.out" 2>>"$work/ctl.err" || rc=$?
    [ "$rc" -eq 0 ] || { tail -20 "$work/ctl.err"; fail "qm3ctl $* exited $rc"; }
}
# Every run: a search goes to the simulator only, never a broadcast.
export QM3_SEARCH_ADDRESS="$addr:$udp"
run_ctl search
grep -q "$addr" "$work/ctl.out" || fail "the search found no processor"
run_ctl --link "net:$addr" --port "$tcp" show
run_ctl --link "wifi:$addr" --port "$wifi" set ch1.afc=4 ch2.anr=7
run_ctl --link "net:$addr" --port "$tcp" backup "$work/all.dat3qm"
http_get() {
    exec 3<>"/dev/tcp/$web/5000"
    printf 'GET /index.html HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$web" >&3
    cat <&3 >"$work/http.got"
    exec 3>&-
    grep -q '^ok' "$work/http.got" || fail "the web service did not answer"
}
http_get
await_mark "end"
kill -INT "$cap_pid"
wait "$cap_pid" || true
cap_pid=""

# No decode-as: the heuristics find the session on its random ports. Two passes, so that each
# request knows its reply.
read_cap() {
    tshark -2 -r "$work/cap.pcapng" -X "lua_script:$lua" "$@" 2>/dev/null
}
count() { read_cap -Y "$1" -T fields -e frame.number | grep -c . || true; }

# The same words: what qm3ctl's decoder said of every frame, and what the dissector says.
sed -n 's/.*  = //p' "$work/ctl.err" | sort >"$work/expected"
{ read_cap -Y qm3 -T fields -e qm3.summary -E occurrence=a -E aggregator='|' | tr '|' '\n' | grep . || true; } |
    sort >"$work/found"
[ -s "$work/expected" ] || fail "qm3ctl --verbose printed no frames"
if ! diff "$work/expected" "$work/found" >"$work/diff"; then
    head -40 "$work/diff"
    fail "the dissector's frames differ from the ones qm3ctl wrote and read (< qm3ctl, > tshark)"
fi
echo "frames: $(wc -l <"$work/found") decoded alike by qm3ctl and tshark"

[ "$(count '_ws.lua.error || _ws.malformed')" -eq 0 ] || fail "a Lua error or a malformed packet"

# The kinds and values the session used.
[ "$(count 'qm3.kind == "CH_PARAM_WRITE" && qm3.channel == 0 && qm3.afc == 4')" -ge 1 ] ||
    fail "no channel 0 write with AFC 4"
[ "$(count 'qm3.kind == "CH_PARAM_WRITE" && qm3.channel == 1 && qm3.anr == 7')" -ge 1 ] ||
    fail "no channel 1 write with ANR 7"
[ "$(count 'qm3.kind == "CH_PARAM_READ" && qm3.direction == "reply" && qm3.program == 30 && qm3.channel == 1')" -ge 1 ] ||
    fail "no reply for program 30, channel 1 of the backup"
[ "$(count 'qm3.kind == "SYS_LOCK_BLOCK" && qm3.lock_part == 1')" -ge 2 ] || fail "no system lock block read and reply"

# Each reply came in two segments and was put back together.
split=$(count 'qm3.direction == "reply" && tcp.segment.count == 2')
[ "$split" -ge 1 ] || fail "no reply reassembled from two segments"
echo "replies reassembled from two segments: $split"

# The corrupt check bytes are flagged as qm3ctl saw them.
bad=$(count 'qm3.bad_check.expert')
bad_ctl=$(grep -c '  = bad check: ' "$work/ctl.err" || true)
[ "$bad" -ge 1 ] || fail "no frame flagged for its check byte"
[ "$bad" -eq "$bad_ctl" ] || fail "$bad frames flagged by tshark, $bad_ctl by qm3ctl"
echo "bad check bytes flagged: $bad"

# No password byte: the field is masked, and so is the check byte of a lock block.
if read_cap -Y 'qm3.password' -T fields -e qm3.password | grep -v '^\*\*\*\*\*\*$' | grep -q .; then
    fail "a password shown"
fi
[ "$(count 'qm3.password && qm3.check')" -eq 0 ] || fail "the check byte of a frame with a password shown"
[ "$(count 'qm3.password && qm3.check_masked')" -ge 1 ] || fail "no masked check byte"

# The search: the request and the processor's answer, read as the program reads it.
[ "$(count 'qm3.search.request == "QM3V1.0"')" -eq 1 ] || fail "not one search request"
[ "$(count "qm3.search.reply == \"\\\"QM3 SIM\\\"\" && qm3.search.address == $addr")" -eq 1 ] ||
    fail "no search reply from $addr read as the program reads it"

# Pairs: every request is answered or resent (the lost replies, the corrupt ones), every intact
# reply answers one, each by the request it carries the kind, program and channel of; the time is
# the capture's time between the two, and a reply split in two segments took at least the gap.
requests=$(count 'qm3.direction == "request"')
[ "$(count 'qm3.direction == "request" && !qm3.response_in && !qm3.resent_in')" -eq 0 ] ||
    fail "a request neither answered nor resent"
[ "$(count 'qm3.response_in && qm3.resent_in')" -eq 0 ] || fail "a request both answered and resent"
[ "$(count 'qm3.direction == "reply" && qm3.status == "ok" && !qm3.response_to')" -eq 0 ] ||
    fail "an intact reply paired with no request"
[ "$(count 'qm3.direction == "reply" && qm3.status != "ok" && qm3.response_to')" -eq 0 ] ||
    fail "a damaged reply paired"
resends=$(count 'qm3.resend')
[ "$resends" -ge 1 ] || fail "no resend marked under lost replies"
[ "$resends" -eq "$(count 'qm3.resent_in')" ] || fail "resends and resent requests do not agree"
[ "$resends" -eq "$(count 'qm3.resend.expert')" ] || fail "a resend without its expert note"
read_cap -Y qm3 -T fields -E occurrence=f -e frame.number -e frame.time_epoch -e qm3.direction -e qm3.kind \
    -e qm3.program -e qm3.channel -e qm3.response_to -e qm3.time -e tcp.segment.count >"$work/pairs"
awk -F'\t' -v gap="$gap" '
    $3 == "request" { t[$1] = $2; what[$1] = $4 "/" $5 "/" $6; next }
    $3 == "reply" && $7 != "" {
        n++
        if (!($7 in t)) { print "reply " $1 " paired with " $7 ", no request"; bad++; next }
        if ($4 != "?" && what[$7] != $4 "/" $5 "/" $6) { print "reply " $1 " (" $4 "/" $5 "/" $6 ") paired with " $7 " (" what[$7] ")"; bad++ }
        d = $2 - t[$7] - $8
        if (d > 1e-6 || d < -1e-6) { print "reply " $1 ": time " $8 ", the capture says " $2 - t[$7]; bad++ }
        if ($8 < 0 || $8 > 5) { print "reply " $1 ": time " $8 " s"; bad++ }
        if ($9 == 2 && $8 < 0.8 * gap / 1000) { print "reply " $1 " in two segments " gap " ms apart took " $8 " s"; bad++ }
    }
    END { print n " pairs"; exit bad > 0 || n == 0 }' "$work/pairs" >"$work/pairs.check" ||
    { head -20 "$work/pairs.check"; fail "pairs that do not fit"; }
echo "requests: $requests, $(tail -1 "$work/pairs.check"), $resends resends marked"

# HTTP beside the session stays HTTP, and no password byte in the capture's exports.
same_protocols "$work/cap.pcapng" "ip.addr == $web"
no_password_in_exports "$work/cap.pcapng" -2

# Without decode-as, the default ports are the dissector's.
decodes=$(tshark -G decodes -X "lua_script:$lua" 2>/dev/null)
for row in "tcp.port	5000	qm3" "tcp.port	8899	qm3" "udp.port	5000	qm3search"; do
    grep -qF "$row" <<<"$decodes" || fail "not registered: $row"
done
echo "tshark session checks passed"
