#!/usr/bin/env bash
# A fleet backup of N simulated processors (`qm3ctl fleet --jobs N backup DIR`) against one
# processor's backup (`qm3ctl --link net:ADDR backup FILE`), taken side by side in one run: one
# single backup, the fleet, one single backup again, ROUNDS times. Prints each wall time, the
# ratio fleet / single (mean of the two singles around it), the fleet's CPU time and peak memory,
# and checks every file the fleet wrote byte for byte against its simulator's programs (from the
# simulator's "state N") and the single backup against the fleet's file of the same simulator.
#
#   bench/fleet_backup.sh [N [ROUNDS]]      (N 100, ROUNDS 1 unless given)
#
# The simulators run in one qm3sim process on QM3_BENCH_BASE (default 127.0.1.1) and the N-1
# addresses after it, loopback only, network port 5000. Needs the optimised build (source
# scripts/lib.sh; qm3_build_release). QM3_FLEET_PROFILE=1 adds the spread of the targets' own
# times and how much of the wall time lies beyond the longest of them (the workers' staggered start).
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
B=${QM3_BENCH_BIN:-build-release/bin}
n=${1:-100}
rounds=${2:-1}
base=${QM3_BENCH_BASE:-127.0.1.1}
[[ "$n" =~ ^[1-9][0-9]*$ && "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "fleet_backup: N and ROUNDS are positive numbers" >&2; exit 2; }
[[ "$base" =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]] || { echo "fleet_backup: QM3_BENCH_BASE must be 127.x.y.z" >&2; exit 2; }
for exe in qm3ctl qm3sim; do
    [ -x "$B/$exe" ] || { echo "fleet_backup: $B/$exe is missing; build it: source scripts/lib.sh; qm3_build_release" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qm3fleet.XXXXXX")
sim=
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -n "$sim" ] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/in"
"$B/qm3sim" --fleet "$n" --bind "$base" --udp-port 0 --no-wifi <"$work/in" >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
exec 3>"$work/in"   # held open: the simulator reads "state N" from it later
for _ in $(seq 100); do
    grep -q '^ready$' "$work/sim.out" 2>/dev/null && break
    kill -0 "$sim" 2>/dev/null || { cat "$work/sim.err" >&2; exit 1; }
    sleep 0.1
done
grep -q '^ready$' "$work/sim.out" || { echo "fleet_backup: the simulators did not start" >&2; exit 1; }
# "sim N tcp ADDR PORT | ..." -> "simN net:ADDR"
awk '$1 == "sim" { print "sim" $2, "net:" $4 }' "$work/sim.out" >"$work/fleet"
first=$(awk 'NR == 1 { print $2 }' "$work/fleet")

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }
single() {   # $1 file; prints seconds
    local t0 t1
    t0=$(date +%s%N)
    "$B/qm3ctl" --link "$first" backup "$1" >/dev/null
    t1=$(date +%s%N)
    secs "$t0" "$t1"
}

echo "fleet backup: $n simulated processors from $base, --jobs $n, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
for r in $(seq "$rounds"); do
    s1=$(single "$work/single-$r-a")
    mkdir "$work/fleet-$r"
    t0=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$work/time-$r" \
        "$B/qm3ctl" fleet "$work/fleet" --jobs "$n" --json backup "$work/fleet-$r" >"$work/fleet-$r.json" || true
    t1=$(date +%s%N)
    tf=$(secs "$t0" "$t1")
    s2=$(single "$work/single-$r-b")
    read -r user sys rss <"$work/time-$r"
    ok=$(grep -c '"result":"ok"' "$work/fleet-$r.json" || true)
    ratio=$(awk -v f="$tf" -v a="$s1" -v b="$s2" 'BEGIN { printf "%.2f", f / ((a + b) / 2) }')
    echo "round $r: single $s1 s, fleet $tf s ($ok of $n ok), single $s2 s; ratio $ratio;" \
         "fleet CPU user $user s sys $sys s (all workers), parent peak RSS $((rss / 1024)) MiB"
    if [ "${QM3_FLEET_PROFILE:-0}" = 1 ]; then
        python3 - "$work/fleet-$r.json" "$tf" <<'EOF'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if '"name"' in l]
s = sorted(r["seconds"] for r in rows)
# Every worker is timed from its own start: what the wall time has beyond the longest one is
# mostly the workers starting one after another.
print("  per-target seconds: min %.2f median %.2f max %.2f; wall beyond the longest target %.2f s"
      % (s[0], statistics.median(s), s[-1], float(sys.argv[2]) - s[-1]))
EOF
    fi
    [ "$ok" = "$n" ] || status=1
    cmp -s "$work/single-$r-a.dat3qm" "$work/fleet-$r/sim1.dat3qm" || { echo "  single backup differs from the fleet's sim1 file"; status=1; }
done

# Every file against its simulator's programs, as "state N" reports them.
for i in $(seq "$n"); do echo "state $i" >&3; done
for _ in $(seq 100); do
    [ "$(grep -c '^state ' "$work/sim.out")" -ge "$n" ] && break
    sleep 0.1
done
python3 - "$work" "$n" "$rounds" <<'EOF' || status=1
import json, sys
work, n, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
states = [json.loads(l[6:]) for l in open(work + "/sim.out") if l.startswith("state ")]
def image(state):
    b = bytearray(1020)
    for p in state["programs"]:
        i = p["program"] - 1
        for ch, lv in enumerate(p["ch"]):
            at = (i * 2 + ch) * 6
            for k, key in enumerate(("afc", "aeq", "anr")):
                b[at + 2 * k:at + 2 * k + 2] = lv[key].to_bytes(2, "little")
        b[360 + i * 12:372 + i * 12] = bytes(int(x, 16) for x in p["nameHex"].split())
        # The state masks the six password bytes; a fleet's simulators start with none (all zero),
        # and the single backup compared above carries sim1's real bytes.
        b[720 + i * 10:730 + i * 10] = bytes(0 if x == "**" else int(x, 16) for x in p["inputLock"]["hex"].split())
    return bytes(b)
bad = 0
for r in range(1, rounds + 1):
    for k in range(1, n + 1):
        try:
            got = open("%s/fleet-%d/sim%d.dat3qm" % (work, r, k), "rb").read()
        except OSError:
            got = None
        if got != image(states[k - 1]):
            bad += 1
            print("  round %d sim%d: the file differs from the simulator's programs" % (r, k))
print("files: %d of %d byte-identical to their simulators' programs" % (n * rounds - bad, n * rounds))
sys.exit(1 if bad else 0)
EOF
exit $status
