#!/bin/sh
# The exporter's shipped files as their tools read them: promtool checks the scrape configuration
# (with the rule file and a targets file from qm3ctl fleet file-sd beside it) and the alert rules,
# runs the rules' unit tests, and
# systemd-analyze verifies the unit with ExecStart pointed at the built qm3ctl.
# Usage: check_shipped.sh SHIPPED_DIR RULES_TEST QM3CTL
set -eu
shipped=$(realpath "$1") rules_test=$(realpath "$2") qm3ctl=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$shipped/prometheus-qm3.yml" "$shipped/qm3-alerts.yml" "$rules_test" "$work/"
cd "$work"
printf 'room-101 net:10.0.4.11\nbus-a.3 rs485:/dev/ttyUSB0,3\n' > fleet
"$qm3ctl" fleet fleet file-sd qm3-targets.json
promtool check config prometheus-qm3.yml
promtool check rules qm3-alerts.yml
promtool test rules "$(basename "$rules_test")"
if command -v systemd-analyze >/dev/null; then
    sed "s|/usr/bin/qm3ctl|$qm3ctl|" "$shipped/qm3-exporter.service" > qm3-exporter.service
    systemd-analyze verify --man=no ./qm3-exporter.service
else
    echo "systemd-analyze not found: the unit is not verified"
fi
