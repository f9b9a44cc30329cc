# Shared by the scripts: install missing Debian packages, once, without prompts.

# Packages the tests need on a fresh Debian 12 machine.
QM3_TEST_PACKAGES=(g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-serialport-dev qt6-svg-dev libhidapi-dev xvfb xauth imagemagick fonts-wqy-microhei
    fonts-dejavu-core poppler-utils qt6-translations-l10n
    tshark prometheus lld curl openssl libcrypt-dev libssl-dev
    at-spi2-core python3-pyatspi dbus-daemon xdotool)

# Packages the program and the demo need.
QM3_RUN_PACKAGES=(g++ cmake ninja-build pkg-config ccache qt6-base-dev qt6-serialport-dev qt6-svg-dev
    libhidapi-dev libcrypt-dev libssl-dev fonts-wqy-microhei fonts-dejavu-core qt6-translations-l10n)

qm3_missing_packages() {
    local pkg missing=()
    local -A asked=()
    for pkg in "$@"; do
        [ -z "${asked[$pkg]:-}" ] || continue
        asked[$pkg]=1
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] || printf '%s\n' "${missing[@]}"
}

qm3_ensure_packages() {
    local missing
    mapfile -t missing < <(qm3_missing_packages "$@")
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Packages that build and check the Debian package (scripts/package, the package test).
QM3_PACKAGE_PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream)

# The optimised build of the program and the simulated processor, in build-release/. scripts/run
# uses it, and scripts/test builds it the same way so that CI sees what a newcomer's first
# command builds. qm3_barewindow and qm3_barewindow_libs are the yardsticks of bench/startup_ratio.sh;
# qm3_dissector writes build-release/qm3.lua, which the README's Wireshark commands load.
QM3_RELEASE_TARGETS=(qm3 qm3demo qm3ctl qm3ctldemo qm3sim_app qm3help qm3_dissector qm3_barewindow qm3_barewindow_libs)
qm3_build_release() {
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM3_BUILD_TESTS=OFF -DQM3_BUILD_BENCH=OFF "$@"
    cmake --build build-release -j2 --target "${QM3_RELEASE_TARGETS[@]}"
}
