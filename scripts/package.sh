#!/usr/bin/env bash
# Builds the game's Debian package and shows what it holds and needs.
#   scripts/package.sh [build-dir]      (default: build-deb)
# The last line of the output is the path of the .deb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

# dpkg-shlibdeps (dpkg-dev) works out the package's dependencies from its
# binaries; cpack asks `file` which of the files are binaries.
bash scripts/deps.sh dpkg-dev file >&2

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELGAR_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >&2
cmake --build "$build" -j"$(nproc)" >&2
rm -f "$build"/pelgar_*.deb
(cd "$build" && cpack -G DEB) >&2
deb=$(ls "$PWD/$build"/pelgar_*.deb)
dpkg-deb --info "$deb" >&2
dpkg-deb --contents "$deb" >&2
echo "$deb"
