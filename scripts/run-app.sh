#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pelmora.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target Pelmora

app="$build/src/pelmora"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display here (DISPLAY is not set)."
    if command -v xvfb-run >/dev/null 2>&1; then
        echo "Starting Pelmora on a virtual X display (xvfb-run); its window is not visible."
        exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
    fi
    echo "Install Xvfb (apt-get install xvfb) to start it without a display, or run it on a desktop."
    exit 1
fi

exec "$app" "$@"
