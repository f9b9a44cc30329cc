#!/bin/bash
# The exporter over many probes: its resident memory after the first PROBES_A probes and after
# PROBES_B, and one probe's duration against a fault-free simulated processor. Runs the optimised
# build (build-release: qm3ctl and qm3sim) on 127.0.2.x, SIMS processors probed in parallel.
# Usage: bench/exporter_soak.sh [PROBES_B] [SIMS] [PROBES_A]
set -euo pipefail
cd "$(dirname "$0")/.."
probes_b=${1:-10000} sims=${2:-30} probes_a=${3:-100}
bin=build-release/bin
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for i in $(seq 1 "$sims"); do
    addr=127.0.2.$((100 + i))
    "$bin/qm3sim" --bind "$addr" --tcp-port 5000 --no-wifi --udp-port 0 --seed "$i" > "$work/sim$i.log" 2>&1 &
    pids+=($!)
    echo "room-$i net:$addr" >> "$work/fleet"
done
"$bin/qm3ctl" exporter --listen 127.0.2.1:0 --fleet "$work/fleet" > "$work/exporter.log" 2>&1 &
exporter=$!
pids+=($exporter)
for _ in $(seq 50); do grep -q listening "$work/exporter.log" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/listening/ {print $3}' "$work/exporter.log")
for i in $(seq 1 "$sims"); do
    for _ in $(seq 50); do grep -q ready "$work/sim$i.log" && break; sleep 0.1; done
done
url="http://127.0.2.1:$port"

rss() { awk '/VmRSS/ {print $2}' "/proc/$exporter/status"; }
# n probes, SIMS at a time, each target in turn; counts the answers that were up.
probe() {
    seq 1 "$1" | awk -v s="$sims" '{print "room-" (($1 - 1) % s + 1)}' |
        xargs -P "$sims" -I{} curl -s --max-time 20 "$url/probe?target={}" | grep -c '^qm3_up 1' || true
}

one=$(curl -s "$url/probe?target=room-1" | awk '/^qm3_probe_duration_seconds/ {print $2}')
echo "one probe: $one s"
up_a=$(probe $((probes_a - 1)))
rss_a=$(rss)
echo "after $probes_a probes: RSS $rss_a kB ($((up_a + 1)) up)"
start=$(date +%s)
up_b=$(probe $((probes_b - probes_a)))
rss_b=$(rss)
echo "after $probes_b probes: RSS $rss_b kB ($((up_a + up_b + 1)) up, $(( $(date +%s) - start )) s)"
echo "growth: $(awk -v a="$rss_a" -v b="$rss_b" 'BEGIN {printf "%.1f %%", (b - a) * 100 / a}')"
curl -s "$url/metrics" | grep -E '^qm3_exporter_probes_total|^qm3_exporter_probe_duration_seconds_(sum|count)|^process_(resident|open)'
