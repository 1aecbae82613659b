#!/usr/bin/env bash
# Ends the real program (built by scripts/build.sh) with SIGTERM and SIGHUP while a
# note sounds, inside the ALSA guest of ../shared/tools/alsa-vm, and checks what a
# receiver gets (tests/alsa/exit-signals.sh). The guest root gets Xvfb, xdotool and
# the program's libraries on the first run that lacks them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
vm=${PELMORA_ALSA_VM:-$root/../shared/tools/alsa-vm}
binary=$build/src/pelmora

[ -x "$vm" ] || { echo "alsa-exit-tests: no $vm to run the real-sequencer tests in" >&2; exit 2; }
[ -x "$binary" ] || { echo "alsa-exit-tests: $binary is not built (scripts/build.sh)" >&2; exit 2; }

export ALSA_VM_PACKAGES="${ALSA_VM_PACKAGES:-} libasound2 libcurl4 libfreetype6 libpng16-16 libjpeg62-turbo
    xvfb xdotool libx11-6 libxext6 libxcursor1 libxinerama1 libxrender1 libxrandr2"
case $binary in "$root"/*) ;; *) echo "alsa-exit-tests: the build must be inside $root (the guest sees only that folder)" >&2; exit 2 ;; esac
exec "$vm" --timeout 240 "$root" "'$root/tests/alsa/exit-signals.sh' '$binary'"
