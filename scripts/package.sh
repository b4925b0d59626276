#!/usr/bin/env bash
# Builds the Debian package sondrix2_<version>_<arch>.deb from the tree, with
# Debian's hardening flags, and prints its path as the last line.
#
#   scripts/package.sh [BUILD_DIR]      (default: build-package)
#
# The package is reproducible: built from the same commit it is the same, byte
# for byte, wherever the tree and the build folder lie and whenever it is built.
# Its dates are the commit's (SOURCE_DATE_EPOCH, unless already set), and no
# path of this machine is compiled into the program.
#
# Install it with: sudo apt install ./<package>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir=${1:-build-package}

# Nothing of the caller's umask reaches the package's files or its archive.
umask 022
mkdir -p "$dir"
src=$(pwd -P)
build=$(cd "$dir" && pwd -P)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=$(stat -c %Y CMakeLists.txt)
fi
export SOURCE_DATE_EPOCH

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The package ships the program stripped, so it is built without debug
# information: that names the build's folders (Qt's generated sources lie under
# names made from the tree's path), and the program's build id is a hash over
# it. The build folder's path is mapped out as the tree's is.
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /') -ffile-prefix-map=$src=. -ffile-prefix-map=$build=."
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
