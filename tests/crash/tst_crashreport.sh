#!/usr/bin/env bash
# tst_crashreport.sh PROBE
# Each way of crashing leaves one report (mode 0600, in a folder of mode 0700) with the reason,
# the version and a backtrace, and ends by its own signal; the next start hears of it once.
set -u
probe=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -c 0   # the re-raised signal must not leave core files behind

# how | signal | what the reason line says
while IFS='|' read -r how sig reason; do
    home=$work/$how
    mkdir -p "$home"
    if [ "$how" = overflow ]; then
        state=$home/.local/state/qm3   # and without XDG_STATE_HOME, under HOME
        env -u XDG_STATE_HOME HOME="$home" "$probe" "$how" 2>"$home/stderr"
    else
        state=$home/state/qm3
        env XDG_STATE_HOME="$home/state" HOME=/nonexistent "$probe" "$how" 2>"$home/stderr"
    fi
    rc=$?
    [ "$rc" -eq $((128 + $(kill -l "$sig"))) ] || fail "$how: exit status $rc, expected death by SIG$sig"
    mapfile -t reports < <(find "$state" -name 'crash-qm3probe-*.txt' 2>/dev/null)
    if [ "${#reports[@]}" -ne 1 ]; then
        fail "$how: ${#reports[@]} reports in $state"
        continue
    fi
    report=${reports[0]}
    [ "$(stat -c %a "$state")" = 700 ] || fail "$how: folder mode $(stat -c %a "$state")"
    [ "$(stat -c %a "$report")" = 600 ] || fail "$how: report mode $(stat -c %a "$report")"
    grep -q '^program: qm3probe 9.8.7$' "$report" || fail "$how: no program and version in $(cat "$report")"
    grep -A 1 '^reason: ' "$report" | grep -q -- "$reason" || fail "$how: reason \"$reason\" missing in $(cat "$report")"
    # Frames of the probe, named from its symbols where it has them (main; a stack overflow's
    # backtrace ends deep inside the recursion).
    pattern='qm3crashprobe(main+'
    [ "$how" = overflow ] && pattern='qm3crashprobe(+0x'
    sed -n '/^backtrace:/,$p' "$report" | grep -qF "$pattern" || fail "$how: $pattern not in the backtrace: $(cat "$report")"
    grep -q "report written to $report" "$home/stderr" || fail "$how: stderr does not name the report"

    # The next start hears of it once.
    if [ "$how" = overflow ]; then
        run=(env -u XDG_STATE_HOME HOME="$home" "$probe" mention)
    else
        run=(env XDG_STATE_HOME="$home/state" "$probe" mention)
    fi
    [ "$("${run[@]}")" = "$report" ] || fail "$how: the next start does not name $report"
    [ -z "$("${run[@]}")" ] || fail "$how: mentioned twice"
done <<'TABLE'
segv|SEGV|SIGSEGV (invalid memory access) at address 0x10
overflow|SEGV|SIGSEGV
fpe|FPE|SIGFPE
abort|ABRT|SIGABRT
terminate|ABRT|uncaught std::runtime_error: probe's uncaught exception
bus|BUS|SIGBUS
ill|ILL|SIGILL
TABLE

# A run that ends well leaves nothing and is told nothing.
env XDG_STATE_HOME="$work/clean" "$probe" fine || fail "a clean run failed"
[ -z "$(find "$work/clean" -type f)" ] || fail "a clean run left a file: $(find "$work/clean" -type f)"
[ -z "$(XDG_STATE_HOME="$work/clean" "$probe" mention)" ] || fail "a clean run is mentioned"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "crash reports: all checks passed"
