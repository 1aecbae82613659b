#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

if [ -x "$build/src/pelmora" ]; then
    exec "$build/src/pelmora"
fi

# Until the window exists, the console demo plays the default voice into a
# virtual output and prints every message it sends.
exec "$build/tools/pelmora-demo" "$@"
