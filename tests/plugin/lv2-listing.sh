#!/usr/bin/env bash
# The built LV2 bundle as Debian's LV2 tools see it: lv2ls lists the plugin's URI and
# lv2info shows its MIDI input and output (atom ports of MIDI events that also take the
# host's time position) and no audio port. Usage: lv2-listing.sh LV2_FOLDER
set -euo pipefail
uri=https://pelmora.app/plugins/pelmora
fail() { echo "FAIL: $*"; exit 1; }
# Here-strings rather than `echo | grep -q`: under pipefail an early match fails the pipe.
dir=$(cd "$1" && pwd)
export LV2_PATH=$dir LC_ALL=C

grep -qxF "$uri" <<<"$(lv2ls)" || fail "lv2ls does not list $uri (it lists: $(lv2ls | tr '\n' ' '))"

info=$(lv2info "$uri")
grep -q "Name: *Pelmora$" <<<"$info" || fail "lv2info names no plugin Pelmora"
grep -q "Binary: .*/Pelmora.lv2/" <<<"$info" || fail "lv2info finds no binary in the bundle"
grep -q "AudioPort" <<<"$info" && fail "the plugin has an audio port"

# One atom input and one atom output (lv2info), each of MIDI events as the bundle
# describes them, the input also taking the host's time position.
atom_in=$(echo "$info" | grep -A1 "Type: .*atom#AtomPort" | grep -c "InputPort" || true)
atom_out=$(echo "$info" | grep -A1 "Type: .*atom#AtomPort" | grep -c "OutputPort" || true)
[ "$atom_in" -eq 1 ] && [ "$atom_out" -eq 1 ] || fail "$atom_in atom inputs and $atom_out atom outputs"
ports=$(awk 'BEGIN { RS = "\\] *, *\\[" } { gsub (/[\n\t]+/, " "); print }' "$dir/Pelmora.lv2/dsp.ttl" | grep "atom:AtomPort")
grep "lv2:InputPort" <<<"$ports" | grep "midi:MidiEvent" | grep "time:Position" >/dev/null || fail "the input takes no MIDI events and time position"
grep "lv2:OutputPort" <<<"$ports" | grep "midi:MidiEvent" >/dev/null || fail "the output sends no MIDI events"
echo "lv2ls and lv2info see $uri with one MIDI input and one MIDI output"
