#!/usr/bin/env bash
# The built LV2 bundle as Debian's LV2 tools see it: lv2ls lists the plugin's URI and
# lv2info shows its MIDI input and output (atom ports of MIDI events that also take the
# host's time position) and no audio port, the plugin as a MIDI plugin with its
# author's mail, no preset without a name, and a control port for each of the 112
# parameters with the VST3's range and default, mute and solo as toggles, velocity in
# whole steps, the percentages in %. The description names the GPL v3 and a version
# hosts show (a minor version neither 0 nor odd), and lv2_validate finds no fault in
# it but four in what the framework writes itself.
# Usage: lv2-listing.sh LV2_FOLDER
set -euo pipefail
uri=https://pelmora.app/plugins/pelmora
fail() { echo "FAIL: $*"; exit 1; }
# Here-strings rather than `echo | grep -q`: under pipefail an early match fails the pipe.
dir=$(cd "$1" && pwd)
# The system's LV2 folder too: the plugin classes are named in its specifications.
export LV2_PATH=$dir:/usr/lib/lv2 LC_ALL=C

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

grep -q "Class: *MIDI Plugin$" <<<"$info" || fail "lv2info gives the class as $(grep Class: <<<"$info" | head -1)"
grep -q "Author Email: *mailto:packages@pelmora.app$" <<<"$info" || fail "lv2info gives the mail as $(grep 'Author Email' <<<"$info")"
# Every preset the bundle lists has a name (the one nameless program is none).
manifest=$(sordi -i turtle -o ntriples "$dir/Pelmora.lv2/manifest.ttl" "file://$dir/Pelmora.lv2/manifest.ttl")
for preset in $(grep -F "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/ext/presets#Preset>" <<<"$manifest" | cut -d' ' -f1); do
    grep -qE "^$preset <http://www.w3.org/2000/01/rdf-schema#label> \"[^\"]*[^\" ][^\"]*\"" <<<"$manifest" || fail "the preset $preset has no name"
done

# Each parameter's port: "Port N:" blocks of lv2info, one line each.
ports=$(awk '/^\tPort [0-9]+:/ { if (p) print p; p = "" } /^\tPort [0-9]+:/, 0 { gsub (/^[\t ]+/, ""); p = p " | " $0 } END { print p }' <<<"$info")
triples=$(sordi -i turtle -o ntriples "$dir/Pelmora.lv2/dsp.ttl" "file://$dir/Pelmora.lv2/dsp.ttl")
count=0
for place in $(seq 1 16); do
    for field in mute solo lock mutation gate velocity humanize; do
        case $field in
            mute|solo) range="0.000000 1.000000 0.000000"; prop=toggled ;;
            lock) range="0.000000 100.000000 50.000000"; prop="" ;;
            gate) range="0.000000 100.000000 100.000000"; prop="" ;;
            velocity) range="1.000000 127.000000 100.000000"; prop=integer ;;
            *) range="0.000000 100.000000 0.000000"; prop="" ;;
        esac
        port=$(grep "| Symbol: *voice${place}_$field |" <<<"$ports") || fail "no port voice${place}_$field"
        grep -q "InputPort" <<<"$port" && grep -q "ControlPort" <<<"$port" || fail "voice${place}_$field is no control input: $port"
        grep -q "| Name: *Voice $place $field |" <<<"$port" || fail "voice${place}_$field: $port"
        got=$(sed -E 's/.*Minimum: *([^ ]+) .*Maximum: *([^ ]+) .*Default: *([^ ]+).*/\1 \2 \3/' <<<"$port")
        [ "$got" = "$range" ] || fail "voice${place}_$field: minimum, maximum, default $got, not $range"
        if [ -n "$prop" ]; then
            grep -q "Properties:.*lv2core#$prop" <<<"$port" || fail "voice${place}_$field is not $prop: $port"
        elif grep -q "Properties:.*lv2core#\(toggled\|integer\)" <<<"$port"; then
            fail "voice${place}_$field is continuous, not $port"
        fi
        # Its unit: per cent for the probabilities and humanize, none for the rest.
        node=$(grep -F '<http://lv2plug.in/ns/lv2core#symbol> "'"voice${place}_$field"'"' <<<"$triples" | cut -d' ' -f1)
        unit=$(grep -F "$node <http://lv2plug.in/ns/extensions/units#unit>" <<<"$triples" | cut -d' ' -f3 || true)
        case $field in
            mute|solo|velocity) [ -z "$unit" ] || fail "voice${place}_$field has the unit $unit" ;;
            *) [ "$unit" = "<http://lv2plug.in/ns/extensions/units#pc>" ] || fail "voice${place}_$field has the unit '$unit', not %" ;;
        esac
        count=$((count + 1))
    done
done

plugin="<$uri>"
grep -qF "$plugin <http://usefulinc.com/ns/doap#license> <http://opensource.org/licenses/GPL-3.0> ." <<<"$triples" || fail "no GPL v3 licence"
minor=$(grep -F "$plugin <http://lv2plug.in/ns/lv2core#minorVersion>" <<<"$triples" | sed -E 's/.*"([0-9]+)".*/\1/')
[ -n "$minor" ] && [ "$minor" -gt 0 ] && [ $((minor % 2)) -eq 0 ] || fail "minor version '$minor', which hosts hide"

# lv2_validate: nothing but the four faults of what the framework writes itself: its
# doap:maintainer and doap:release of the plugin, which the schema gives to a
# doap:Project only, and in the editor's ui.ttl ui:noUserResize as extension data and
# opts:interface as an optional feature.
validated=$(lv2_validate "$dir"/Pelmora.lv2/*.ttl 2>&1 || true)
# One line for each fault: its message and the triple it names.
errors=$(grep -v "^Found \|^Skipping \|^warning" <<<"$validated" | tr '\n' ' ' | sed 's/error: /\n/g' | tr -s ' \t' ' ' | grep . || true)
unexpected=$(grep -v "pelmora:UI http://lv2plug.in/ns/lv2core#extensionData http://lv2plug.in/ns/extensions/ui#noUserResize" <<<"$errors" \
    | grep -v "pelmora:UI http://lv2plug.in/ns/lv2core#optionalFeature http://lv2plug.in/ns/ext/options#interface" \
    | grep -v "domain <http://usefulinc.com/ns/doap#Project> $uri http://usefulinc.com/ns/doap#\(maintainer\|release\) " \
    | grep . || true)
[ -z "$unexpected" ] || fail "lv2_validate: $unexpected"
grep -q "^Found [0-9]* errors among" <<<"$validated" || grep -q "^Found no errors" <<<"$validated" \
    || fail "lv2_validate ran no check: $(tail -3 <<<"$validated")"

echo "lv2ls and lv2info see $uri, a MIDI plugin, with one MIDI input and one MIDI output and $count parameter ports;"
echo "lv2_validate: $(grep -c "^error" <<<"$validated" || true) faults, none but the framework's own four"
