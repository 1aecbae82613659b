#!/usr/bin/env bash
# Runs the real program with the command lines a user types: --help, --version and a
# mistyped option work without a display; without one the window mode says so and
# exits 1 instead of crashing. Usage: command-line.sh APP
set -uo pipefail
app=$1
fail() { echo "FAIL: $*"; exit 1; }
export LC_ALL=C
usage="Usage: pelmora [OPTION]... [SET.json]"

# run ARGS...: sets out, err and rc; never waits more than 30 seconds.
run() {
    local o e
    o=$(mktemp); e=$(mktemp)
    timeout 30 "$@" >"$o" 2>"$e"
    rc=$?
    out=$(cat "$o"); err=$(cat "$e")
    rm -f "$o" "$e"
}

nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY)

run "${nodisplay[@]}" "$app" --help
[ $rc -eq 0 ] || fail "--help exits $rc"
[ "$(echo "$out" | head -n 1)" = "$usage" ] || fail "--help's first line: $(echo "$out" | head -n 1)"
for option in "--no-update-check" "-h, --help" "--version" "SET.json"; do
    [ "$(echo "$out" | grep -c -- "^  $option ")" -eq 1 ] || fail "--help has no line of its own for $option"
done

run "${nodisplay[@]}" "$app" -h
[ $rc -eq 0 ] && [ "$(echo "$out" | head -n 1)" = "$usage" ] || fail "-h is not --help"

run "${nodisplay[@]}" "$app" --version
[ $rc -eq 0 ] && [ "$out" = "Pelmora 1.0.0" ] || fail "--version gives \"$out\", exit $rc"

run "${nodisplay[@]}" "$app" --no-such-option set.json
[ $rc -eq 2 ] || fail "an unknown option exits $rc, not 2"
[ -z "$out" ] || fail "an unknown option prints on stdout: $out"
[ "$err" = "pelmora: unknown option '--no-such-option'
$usage" ] || fail "an unknown option prints: $err"

run "${nodisplay[@]}" "$app" a.json b.json
[ $rc -eq 2 ] && [ "$(echo "$err" | wc -l)" -eq 2 ] || fail "two sets give exit $rc and: $err"

run "${nodisplay[@]}" "$app"
[ $rc -eq 1 ] || fail "without a display the program exits $rc, not 1"
[ "$err" = "Pelmora needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)" ] || fail "without a display: $err"

run "${nodisplay[@]}" "$app" --no-update-check some.json
[ $rc -eq 1 ] || fail "without a display, with options, the program exits $rc, not 1"

# A display that is named but not there: a message and exit 1, no crash.
n=4711
while [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
run env -u WAYLAND_DISPLAY DISPLAY=:$n "$app" --no-update-check
[ $rc -eq 1 ] || fail "with DISPLAY=:$n (no server) the program exits $rc, not 1: $err"
grep -qF "Pelmora cannot open the graphical display \":$n\"" <<<"$err" || fail "with DISPLAY=:$n: $err"

echo "command lines in order"
