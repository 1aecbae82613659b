#!/usr/bin/env bash
# A check by hand, not run by CTest: the real Pelmora and LinkHut (the Debian
# package's own Link peer) in one network namespace with only loopback.
#   tests/link/linkhut-check.sh build/src/pelmora [screenshot.png]
# Pelmora starts on a set that names Link at 133 BPM; LinkHut (interactive, so run
# under `script` with its keys fed in) is enabled with 'a', which makes it join
# Pelmora's session, then raises the tempo with 'e'. Prints what LinkHut showed
# (its peer count and tempo) and, with a screenshot path, saves Pelmora's window
# as it showed the change (needs xwd and ImageMagick). LinkHut plays through JACK:
# a dummy JACK server (jackd2) stands in for the sound card.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$(realpath "$1")
shot=${2:-}

if [ -z "${PELMORA_IN_NETNS:-}" ]; then
    PELMORA_IN_NETNS=1 exec "$here/run-in-netns.sh" env PELMORA_IN_NETNS=1 "$here/$(basename "$0")" "$app" "$shot"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/set.json" <<'JSON'
{"version":"1.1","globalParameters":{"tempo":133.0,"syncOffsetMs":0.0,"clockSource":"link"},"voices":[{"active":true}]}
JSON

export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack=$!

xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    "$1" --no-update-check "$2" >"$3/app.log" 2>&1 &
    app=$!
    sleep 9
    if [ -n "$4" ] && command -v xwd >/dev/null && command -v convert >/dev/null; then
        xwd -root -silent | convert xwd:- -trim +repage -crop 1700x80+0+0 +repage "$4"
    fi
    kill $app; wait $app' _ "$app" "$work/set.json" "$work" "$shot" &
x=$!

sleep 4
( sleep 0.5; printf 'a'; sleep 1.5; printf 'e'; sleep 4; printf 'q' ) |
    timeout 8 script -qfc LinkHut "$work/linkhut.log" >/dev/null 2>&1 || true
wait $x || true
kill $jack 2>/dev/null; wait $jack 2>/dev/null || true

# LinkHut's status line: enabled | num peers | quantum | start stop sync | tempo | beats | metro
echo "LinkHut showed (count, enabled, peers, tempo):"
tr '\r' '\n' <"$work/linkhut.log" | grep -E '^(yes|no) ' | awk -F'|' '{gsub(/ /,""); print $1, $2, $5}' | uniq -c
tr '\r' '\n' <"$work/linkhut.log" | grep -E '^yes ' | awk -F'|' '{gsub(/ /,""); if ($2 >= 1 && $5 == "133.00") ok=1} END {exit ok ? 0 : 1}' \
    && echo "PASS: LinkHut saw Pelmora as a peer at 133 BPM" || { echo "FAIL: LinkHut did not see Pelmora at 133 BPM"; exit 1; }
