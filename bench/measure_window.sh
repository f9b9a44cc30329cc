#!/usr/bin/env bash
# Start-up time, idle CPU of a connected program (WiFi link to the simulator) over 60 s and peak RSS.
# Run under a display, e.g.: xvfb-run -a -s "-screen 0 1280x1024x24" bench/measure_window.sh
# Needs the release build (scripts/run builds it) and xdotool; ports 5000/8899 must be free.
cd "$(dirname "$0")/.."
B=build-release/bin
$B/qm3sim --tcp-port 5000 --wifi-port 8899 --udp-port 0 > /tmp/m_sim.log 2>&1 &
SIM=$!
sleep 1
t0=$(date +%s%N)
QM3_SEARCH_ADDRESS=127.0.0.1:5000 $B/qm3 > /tmp/m_qm3.log 2>&1 &
PID=$!
while ! xdotool search --onlyvisible --name "Version:RZ-SV1.02" >/dev/null 2>&1; do sleep 0.005; done
t1=$(date +%s%N)
echo "start to visible window: $(( (t1 - t0) / 1000000 )) ms"
sleep 1
win=$(xdotool search --name "Version:RZ-SV1.02" | head -1)
eval $(xdotool getwindowgeometry --shell $win)
xdotool mousemove $((X+60)) $((Y+75)) click 1
sleep 1.5
dlg=$(xdotool search --name "^Connect$" | head -1)
eval $(xdotool getwindowgeometry --shell $dlg)
xdotool mousemove $((X+485)) $((Y+237)) click --repeat 3 1
xdotool key ctrl+a type "127.0.0.1"
xdotool mousemove $((X+442)) $((Y+321)) click 1
sleep 10
import -window root /tmp/m_connected.png
read -r -a s1 < /proc/$PID/stat
sleep 60
read -r -a s2 < /proc/$PID/stat
ticks=$(( (${s2[13]} + ${s2[14]}) - (${s1[13]} + ${s1[14]}) ))
hz=$(getconf CLK_TCK)
echo "cpu ticks over 60 s: $ticks (CLK_TCK $hz) => $(echo "scale=3; 100*$ticks/($hz*60)" | bc) % of one core"
grep -E "VmHWM|VmRSS" /proc/$PID/status
kill $PID $SIM
