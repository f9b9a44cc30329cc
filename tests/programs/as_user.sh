#!/bin/sh
# Runs a test program as the unprivileged user 65534 when started as root. The build folder may
# sit where that user cannot reach (a home folder of mode 0700), so the program runs from a copy
# in a folder of its own.
set -eu
program=$1
shift
if [ "$(id -u)" != 0 ]; then
    exec "$program" "$@"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"
cp "$program" "$dir/"
cd "$dir"
setpriv --reuid=65534 --regid=65534 --clear-groups "$dir/$(basename "$program")" "$@"
