#!/usr/bin/env bash
# The real program on the real ALSA sequencer, ended by a signal with a note sounding.
#
#   exit-signals.sh PELMORA [SIGNAL...]      (default: TERM HUP TERM+HUP)
#
# Runs inside alsa-vm (scripts/alsa-exit-tests.sh) as root, with Xvfb and xdotool.
# For each signal: aseqdump is the synth; a set routes a voice and the clock out to
# it; Space starts playback in the window; once a note is on, the signal goes to
# the program. After it, aseqdump must have received the note's note-off, CC 123 on
# all 16 channels and a clock Stop, and the program must have exited with 128 + the
# signal's number. TERM+HUP sends both at once, as a logout does: the one the kernel
# delivers first gives the status. Prints one line per case; exits 1 when any check fails.
set -euo pipefail

app=$1
shift
signals=${*:-TERM HUP TERM+HUP}
work=$(mktemp -d)
export HOME=$work XDG_CONFIG_HOME=$work/config
failed=0
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

fail() { echo "FAIL ($sig): $*"; failed=1; this_failed=1; }

# wait_for MS COMMAND...: retries COMMAND every 50 ms until it succeeds, for MS at most.
wait_for() {
    local tries=$(($1 / 50)); shift
    until "$@"; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || return 1
        sleep 0.05
    done
}

Xvfb :7 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:7
wait_for 20000 xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

for sig in $signals; do
    this_failed=0
    dump=$work/dump-$sig.txt

    aseqdump >"$dump" 2>&1 &
    dumper=$!
    pids+=($dumper)
    client=
    wait_for 10000 bash -c "aconnect -o | grep -q \"'aseqdump'\"" || { fail "aseqdump has no port"; continue; }
    client=$(aconnect -o | sed -n "s/^client \([0-9]*\): 'aseqdump'.*/\1/p" | head -1)

    # One voice and the clock out on aseqdump; at 20 BPM in quarters a note lasts 3 s.
    cat >"$work/set.json" <<JSON
{"version": "1.1",
 "globalParameters": {"tempo": 20.0, "syncOffsetMs": 0.0, "clockSource": "internal",
                      "clockOutputs": [{"midiDeviceID": "$client-0", "midiDeviceName": "aseqdump"}]},
 "voices": [{"midiDeviceID": "$client-0", "midiDeviceName": "aseqdump", "midiChannel": 5, "active": true,
             "division": 2, "sequenceLength": 16, "lock": 1.0, "mutation": 0.0, "gateProbability": 1.0,
             "velocity": 100, "humanize": 0.0, "isMuted": false, "isSolo": false,
             "sequence": [60,62,64,65,67,69,71,72,60,62,64,65,67,69,71,72,60,62,64,65,67,69,71,72,60,62,64,65,67,69,71,72],
             "gatePattern": [true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,
                             true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true]}]}
JSON

    "$app" --no-update-check "$work/set.json" >"$work/app-$sig.log" 2>&1 &
    program=$!
    pids+=($program)

    if ! wait_for 20000 bash -c "xdotool search --onlyvisible --name '^Pelmora' >/dev/null 2>&1"; then
        fail "the window did not come up"; cat "$work/app-$sig.log"; kill "$program" "$dumper" 2>/dev/null || true; continue
    fi

    # Space plays. A box that confirms the set opened at start is answered first;
    # both are tried again until the first note is on (a window takes a moment
    # to take the focus, and the framework may replace the first one it maps).
    playing=0
    for _ in $(seq 40); do
        window=$(xdotool search --onlyvisible --name '^Pelmora' 2>/dev/null | tail -1) || true
        box=$(xdotool search --onlyvisible --name "Load Complete" 2>/dev/null | head -1) || true
        if [ -n "$box" ]; then
            xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
        else
            xdotool windowfocus --sync "$window" key space 2>/dev/null || true
        fi
        if wait_for 500 grep -q "Note on" "$dump"; then playing=1; break; fi
    done
    [ $playing = 1 ] || { fail "no note-on after Space"; cat "$work/app-$sig.log"; cat "$dump";
        for w in $(xdotool search --name . 2>/dev/null); do echo "window $w: $(xdotool getwindowname "$w")"; done
        echo "chosen $window, focus $(xdotool getwindowfocus)"; aconnect -l | tail -8; kill "$program" "$dumper" 2>/dev/null || true; continue; }

    sleep 0.5 # well inside the 3 s note
    before=$(wc -l <"$dump")
    on=$(grep "Note on" "$dump" | tail -1 | sed -n 's/.*Note on *\([0-9]*\), note \([0-9]*\),.*/\1 \2/p')
    for one in ${sig//+/ }; do kill -s "$one" "$program"; done
    status=0
    wait "$program" || status=$?
    sleep 0.5 # aseqdump prints what arrived
    kill "$dumper" 2>/dev/null || true
    wait "$dumper" 2>/dev/null || true
    after=$(tail -n +"$((before + 1))" "$dump")

    read -r channel note <<<"$on" # aseqdump counts channels from 0
    statuses=$(for one in ${sig//+/ }; do echo $((128 + $(kill -l "$one"))); done)
    grep -qx "$status" <<<"$statuses" || fail "exit status $status, not $(echo $statuses)"
    grep -q "Note off *$channel, note $note," <<<"$after" || fail "no note-off for channel $channel note $note"
    ccs=$(grep -c "Control change *[0-9]*, controller 123, value 0" <<<"$after" || true)
    channels=$(sed -n 's/.*Control change *\([0-9]*\), controller 123, value 0.*/\1/p' <<<"$after" | sort -un | wc -l)
    [ "$channels" = 16 ] || fail "CC 123 on $channels channels ($ccs messages), not 16"
    grep -qx " *[0-9]*:[0-9]* *Stop *" <<<"$after" || fail "no clock Stop"
    grep -q "Note on" <<<"$after" && fail "a note-on after the signal"

    if [ $this_failed = 0 ]; then
        echo "ok ($sig): exit $status; note-off ch $channel note $note, CC 123 on $channels channels, Stop"
    else
        echo "--- what aseqdump received after SIG$sig"; echo "$after"
    fi
done

exit $failed
