#!/usr/bin/env bash
# Builds the .deb with scripts/package and checks it: every file a user needs is in it, its
# dependencies were computed, its maintainer scripts reload udev, and the desktop entry, the
# AppStream file and lintian find no error and no missing hardening.
set -euo pipefail
root=${1:?usage: check_package.sh SOURCE_DIR}
cd "$root"
deb=$(scripts/package | tail -n 1)
[ -f "$deb" ] || { echo "no package built: $deb"; exit 1; }
echo "package: $deb"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
expected=(
    /usr/bin/qm3 /usr/bin/qm3ctl /usr/bin/qm3sim
    /usr/lib/udev/rules.d/70-qm3-processor.rules
    /usr/share/applications/qm3.desktop
    /usr/share/metainfo/com.example.qm3.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/qm3.svg
    /usr/share/qm3/RZ-HelpENS-V1.00.pdf /usr/share/qm3/RZ-HelpCHS-V1.00.pdf
    /usr/share/lintian/overrides/qm3
    /usr/share/doc/qm3/copyright /usr/share/doc/qm3/changelog.gz
    /usr/share/man/man1/qm3.1.gz /usr/share/man/man1/qm3ctl.1.gz /usr/share/man/man1/qm3sim.1.gz
    "/usr/lib/$(gcc -print-multiarch)/wireshark/plugins/qm3.lua"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/qm3.png")
done
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$listing" || fail "not in the package: $file"
done
# The program opens the help at run time: never only under /usr/share/doc, which may be stripped.
if grep -E '^/usr/share/doc/.*\.pdf$' <<<"$listing"; then
    fail "help documents under /usr/share/doc"
fi
# Nothing from the build or the test tools slips in.
if grep -E 'qm3demo|qm3ctldemo|iconrender|/include/|\.a$' <<<"$listing"; then
    fail "build-only files in the package"
fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6serialport6 libqt6network6 libhidapi-hidraw0 libc6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib (computed dependencies missing?)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$deb" "$work/pkg"
grep -q 'udevadm control --reload-rules' "$work/pkg/DEBIAN/postinst" || fail "postinst does not reload udev"
grep -q 'udevadm control --reload-rules' "$work/pkg/DEBIAN/postrm" || fail "postrm does not reload udev"
for f in "$work/pkg/usr/share/icons/hicolor/48x48/apps/qm3.png" "$work/pkg/usr/share/qm3/RZ-HelpENS-V1.00.pdf"; do
    [ -s "$f" ] || fail "empty: $f"
done
file -b "$work/pkg/usr/share/icons/hicolor/48x48/apps/qm3.png" | grep -q '48 x 48' || fail "48x48 icon is not 48 x 48"

desktop-file-validate "$work/pkg/usr/share/applications/qm3.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/pkg/usr/share/metainfo/com.example.qm3.metainfo.xml" || fail "appstreamcli validate"

# With the informational tags: the hardening ones are among them.
lintian_out=$(lintian -I --tag-display-limit 0 "$deb" 2>&1 || true)
echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then
    fail "lintian reports errors"
fi
# The distribution's hardening flags reached every program.
if grep -E 'hardening-no-(bindnow|fortify-functions|pie|relro)' <<<"$lintian_out"; then
    fail "lintian reports missing hardening (above)"
fi

[ "$failed" -eq 0 ] && echo "package checks passed"
exit "$failed"
