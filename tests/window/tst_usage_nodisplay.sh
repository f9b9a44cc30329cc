#!/usr/bin/env bash
# tst_usage_nodisplay.sh QM3_EXE
# Usage, version and usage errors need no display: no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM. Without arguments the program says it has no display and ends with status 3,
# without a crash report (a temporary XDG_STATE_HOME, checked at the end).
set -u
exe=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
out=$(mktemp) err=$(mktemp) state=$(mktemp -d)
trap 'rm -rf "$out" "$err" "$state"' EXIT

# arguments | exit status | stream that must carry the pattern | pattern
while IFS='|' read -r args status stream pattern; do
    # shellcheck disable=SC2086  # the arguments are split on purpose
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_STATE_HOME="$state" "$exe" $args >"$out" 2>"$err"
    rc=$?
    [ "$rc" -eq "$status" ] || fail "qm3 $args: exit status $rc, expected $status; stderr: $(head -c 300 "$err")"
    file=$out
    [ "$stream" = stderr ] && file=$err
    grep -q -- "$pattern" "$file" || fail "qm3 $args: $stream lacks \"$pattern\": $(head -c 300 "$file")"
done <<'TABLE'
--help|0|stdout|--lang <en|zh>
--help|0|stdout|^Usage: qm3 \[options\]$
-h|0|stdout|--connect <LINK>
--version|0|stdout|^qm3 [0-9]
--colour|2|stderr|Try 'qm3 --help'
--lang fr|2|stderr|Unknown language 'fr'
-platform offscreen --connect bogus|2|stderr|--connect bogus
|3|stderr|^qm3: .*platform plugin
TABLE
crashes=$(find "$state" -name 'crash-*' | head -n 3)
[ -z "$crashes" ] || fail "a crash report was written: $crashes"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "usage without a display: all checks passed"
