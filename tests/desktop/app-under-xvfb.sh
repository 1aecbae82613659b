#!/usr/bin/env bash
# Starts the real application as a new user would, on the X display this runs on
# (ctest starts it under xvfb-run with a 1920 x 1080 screen), and checks its window
# and that no box stands in the way at the first start (without MIDI outputs the window
# itself says how to hear something). Usage: app-under-xvfb.sh APP [SCREENSHOT]
set -u
app=$1
shot=${2:-}

"$app" --no-update-check >/tmp/pelmora-app-test.log 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Prints the first visible window of this program whose title matches, waiting up to
# `tries` x 0.2 s. Only the program's own windows count (by their _NET_WM_PID): a window
# that another process left on the display is none of its boxes.
wait_for_window() {
    local title=$1 tries=$2 found=""
    for _ in $(seq "$tries"); do
        found=$(xdotool search --onlyvisible --pid "$pid" --name "$title" 2>/dev/null | head -n 1)
        [ -n "$found" ] && break
        sleep 0.2
    done
    echo "$found"
}

main=$(wait_for_window '^Pelmora$' 100)
[ -n "$main" ] || fail "no visible window titled Pelmora"

# Whatever the start might put up comes within a second or two.
sleep 2
for w in $(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null); do
    [ "$w" = "$main" ] || fail "a window besides the main one: \"$(xdotool getwindowname "$w")\""
done
others=$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -vx -f <(xdotool search --pid "$pid" 2>/dev/null) || true)
[ -z "$others" ] || echo "note: windows of other processes on this display: $others"

eval "$(xdotool getwindowgeometry --shell "$main")"
echo "window $WIDTH x $HEIGHT at $X,$Y"
[ "$WIDTH" -eq 1700 ] || fail "width $WIDTH, not 1700"
[ "$HEIGHT" -eq 700 ] || fail "height $HEIGHT, not 700"
screen=$(xdotool getdisplaygeometry)
sw=${screen% *}; sh=${screen#* }
cx=$(( (sw - WIDTH) / 2 )); cy=$(( (sh - HEIGHT) / 2 ))
[ $(( X - cx )) -le 2 ] && [ $(( cx - X )) -le 2 ] || fail "x $X, not centred ($cx)"
[ $(( Y - cy )) -le 2 ] && [ $(( cy - Y )) -le 2 ] || fail "y $Y, not centred ($cy)"

if [ -n "$shot" ] && command -v import >/dev/null 2>&1; then
    sleep 1
    import -window root "$shot" && echo "screenshot: $shot"
fi

kill -0 $pid 2>/dev/null || fail "the application exited"
echo "1 passed, 0 failed"
