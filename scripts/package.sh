#!/usr/bin/env bash
# Builds the Debian package sondrix2_<version>_<arch>.deb from the tree, with
# Debian's hardening flags, and prints its path as the last line.
#
#   scripts/package.sh [BUILD_DIR]      (default: build-package)
#
# Install it with: sudo apt install ./<package>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=${1:-build-package}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWITH_TESTS=OFF -DWITH_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "${launcher[@]}" >/dev/null
cmake --build "$dir" >&2
rm -f "$dir"/sondrix2_*.deb
(cd "$dir" && cpack -G DEB >&2)
package=$(ls "$dir"/sondrix2_*.deb)
readlink -f "$package"
