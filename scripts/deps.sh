#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when missing.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libpulse-dev
    fonts-liberation fontconfig qt6-qpa-plugins
    librsvg2-bin dpkg-dev
)
if [ "${1:-}" = "--test" ]; then
    packages+=(
        iproute2 xvfb xauth xdotool xclip x11-utils libx11-dev pulseaudio sox tcpdump linux-perf
        clang libclang-rt-14-dev valgrind imagemagick ieee-data python3
        lintian desktop-file-utils appstream man-db libcap2-bin weston qt6-wayland dbus-daemon
    )
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    echo "Installing: ${missing[*]}"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
