#!/usr/bin/env bash
# The built LV2 bundle as Debian's LV2 tools see it: lv2ls lists the plugin's URI and
# lv2info shows its MIDI input and output (atom ports of MIDI events that also take the
# host's time position) and no audio port. Usage: lv2-listing.sh LV2_FOLDER
set -euo pipefail
uri=https://pelmora.app/plugins/pelmora
fail() { echo "FAIL: $*"; exit 1; }
dir=$(cd "$1" && pwd)
export LV2_PATH=$dir LC_ALL=C

lv2ls | grep -qxF "$uri" || fail "lv2ls does not list $uri (it lists: $(lv2ls | tr '\n' ' '))"

info=$(lv2info "$uri")
echo "$info" | grep -q "Name: *Pelmora$" || fail "lv2info names no plugin Pelmora"
echo "$info" | grep -q "Binary: .*/Pelmora.lv2/" || fail "lv2info finds no binary in the bundle"
echo "$info" | grep -q "AudioPort" && fail "the plugin has an audio port"

# One atom input and one atom output (lv2info), each of MIDI events as the bundle
# describes them, the input also taking the host's time position.
atom_in=$(echo "$info" | grep -A1 "Type: .*atom#AtomPort" | grep -c "InputPort" || true)
atom_out=$(echo "$info" | grep -A1 "Type: .*atom#AtomPort" | grep -c "OutputPort" || true)
[ "$atom_in" -eq 1 ] && [ "$atom_out" -eq 1 ] || fail "$atom_in atom inputs and $atom_out atom outputs"
ports=$(awk 'BEGIN { RS = "\\] *, *\\[" } { gsub (/[\n\t]+/, " "); print }' "$dir/Pelmora.lv2/dsp.ttl" | grep "atom:AtomPort")
echo "$ports" | grep "lv2:InputPort" | grep "midi:MidiEvent" | grep -q "time:Position" || fail "the input takes no MIDI events and time position"
echo "$ports" | grep "lv2:OutputPort" | grep -q "midi:MidiEvent" || fail "the output sends no MIDI events"
echo "lv2ls and lv2info see $uri with one MIDI input and one MIDI output"
