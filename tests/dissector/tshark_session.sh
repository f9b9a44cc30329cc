#!/usr/bin/env bash
# The generated Wireshark dissector on a real capture: a simulated processor on loopback with a
# reply split in two TCP segments and corrupt check bytes, a qm3ctl session against it (show over
# the network port, set over the WiFi port, a backup), captured on lo with dumpcap and read back
# by tshark with the dissector. Every frame qm3ctl wrote or read (its --verbose lines carry the
# decoder's meaning) must be found by tshark with the same words; the split reply is reassembled,
# the corrupt ones are flagged, no password byte shows.
#   tshark_session.sh QM3SIM QM3CTLDEMO QM3_LUA [ADDRESS]
# Exit 77 (skipped) when the capture cannot run here (no dumpcap/tshark, no rights on lo).
set -euo pipefail
sim_bin=${1:?usage: tshark_session.sh QM3SIM QM3CTL QM3_LUA [ADDRESS]}
ctl_bin=${2:?}
lua=${3:?}
addr=${4:-127.0.0.31}
case "$addr" in 127.*) ;; *) echo "only loopback addresses: $addr"; exit 1 ;; esac

skip() { echo "SKIPPED: $*"; exit 77; }
command -v tshark >/dev/null || skip "tshark is not installed (Debian package tshark)"
command -v dumpcap >/dev/null || skip "dumpcap is not installed (Debian package wireshark-common)"
# Opening lo needs root or dumpcap's capture capabilities.
dumpcap -L -i lo >/dev/null 2>&1 || skip "no right to capture on lo (run as root, or give dumpcap cap_net_raw)"

work=$(mktemp -d)
sim_pid=""
cap_pid=""
cleanup() {
    [ -n "$cap_pid" ] && kill "$cap_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The test build of qm3ctl runs on the tests' faster clock (tests/common/testclock.h); the split's
# gap shrinks with it.
divisor=${QM3_TEST_CLOCK_DIVISOR:-4}
export QM3CTL_CLOCK_DIVISOR=$divisor QM3_FAKEHID_SOCKET=/nonexistent/qm3-no-usb
split=$((120 / divisor))
# Every reply in two pieces, every 7th reply with a corrupt check byte.
timeout 240 "$sim_bin" --bind "$addr" --tcp-port 0 --wifi-port 0 --udp-port 0 \
    --fault "tcp:split=$split" --fault tcp:badcheck=7 --fault "wifi:split=$split" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" && break; sleep 0.1; done
grep -q '^ready' "$work/sim.out" || { cat "$work/sim.err"; fail "the simulator did not start"; }
tcp=$(awk '$1 == "tcp" {print $3}' "$work/sim.out")
wifi=$(awk '$1 == "wifi" {print $3}' "$work/sim.out")

# The capture: the simulator's address and ports only.
timeout 240 dumpcap -i lo -f "host $addr and (tcp port $tcp or tcp port $wifi)" -w "$work/cap.pcapng" \
    >"$work/dumpcap.out" 2>"$work/dumpcap.err" &
cap_pid=$!
for _ in $(seq 100); do grep -q 'Capturing on' "$work/dumpcap.err" && break; sleep 0.1; done
grep -q 'Capturing on' "$work/dumpcap.err" || { cat "$work/dumpcap.err"; fail "dumpcap did not start"; }

run_ctl() {
    local rc=0
    timeout 120 "$ctl_bin" --verbose "$@" >>"$work/ctl.out" 2>>"$work/ctl.err" || rc=$?
    [ "$rc" -eq 0 ] || { tail -20 "$work/ctl.err"; fail "qm3ctl $* exited $rc"; }
}
run_ctl --link "net:$addr" --port "$tcp" show
run_ctl --link "wifi:$addr" --port "$wifi" set ch1.afc=4 ch2.anr=7
run_ctl --link "net:$addr" --port "$tcp" backup "$work/all.dat3qm"
sleep 0.5   # the last segments reach the capture file
kill -INT "$cap_pid"
wait "$cap_pid" || true
cap_pid=""

read_cap() {
    tshark -r "$work/cap.pcapng" -X "lua_script:$lua" -d "tcp.port==$tcp,qm3" -d "tcp.port==$wifi,qm3" "$@" 2>/dev/null
}
count() { read_cap -Y "$1" -T fields -e frame.number | grep -c . || true; }

# The same words: what qm3ctl's decoder said of every frame, and what the dissector says.
sed -n 's/.*  = //p' "$work/ctl.err" | sort >"$work/expected"
read_cap -Y qm3 -T fields -e qm3.summary -E occurrence=a -E aggregator='|' | tr '|' '\n' | grep . | sort \
    >"$work/found"
[ -s "$work/expected" ] || fail "qm3ctl --verbose printed no frames"
if ! diff "$work/expected" "$work/found" >"$work/diff"; then
    head -40 "$work/diff"
    fail "the dissector's frames differ from the ones qm3ctl wrote and read (< qm3ctl, > tshark)"
fi
echo "frames: $(wc -l <"$work/found") decoded alike by qm3ctl and tshark"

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

# Without decode-as, the default ports are the dissector's.
decodes=$(tshark -G decodes -X "lua_script:$lua" 2>/dev/null)
for row in "tcp.port	5000	qm3" "tcp.port	8899	qm3" "udp.port	5000	qm3search"; do
    grep -qF "$row" <<<"$decodes" || fail "not registered: $row"
done
echo "tshark session checks passed"
