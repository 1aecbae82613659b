#!/usr/bin/env bash
# Builds the Debian package pelmora_<version>_<architecture>.deb into the top folder,
# from a release build of its own in ./build-package (or $PELMORA_PACKAGE_BUILD_DIR).
# Its dependencies come from dpkg-shlibdeps. Install it with
#     sudo apt-get install ./pelmora_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_PACKAGE_BUILD_DIR:-$root/build-package}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"

rm -f "$build"/pelmora_*.deb
(cd "$build" && cpack -G DEB >/dev/null)

for deb in "$build"/pelmora_*.deb; do
    cp "$deb" "$root/"
    echo "$root/$(basename "$deb")"
done
