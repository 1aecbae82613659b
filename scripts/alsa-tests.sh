#!/usr/bin/env bash
# Runs pelmora-alsa-tests (built by scripts/build.sh) against a real ALSA sequencer,
# inside the small guest of ../shared/tools/alsa-vm (Midi Through, four VirMIDI
# ports). The guest gets the libraries the test binary needs; the first run on a
# machine makes the guest's cached root (about two minutes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
vm=${PELMORA_ALSA_VM:-$root/../shared/tools/alsa-vm}
binary=$build/tests/pelmora-alsa-tests

[ -x "$vm" ] || { echo "alsa-tests: no $vm to run the real-sequencer tests in" >&2; exit 2; }
[ -x "$binary" ] || { echo "alsa-tests: $binary is not built (scripts/build.sh)" >&2; exit 2; }

export ALSA_VM_PACKAGES="${ALSA_VM_PACKAGES:-} libasound2 libcurl4 libfreetype6 libpng16-16 libjpeg62-turbo"
case $binary in "$root"/*) share=$root ;; *) share=$build ;; esac
exec "$vm" --timeout 540 "$share" "'$binary' --gtest_color=no"
