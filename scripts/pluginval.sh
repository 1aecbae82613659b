#!/usr/bin/env bash
# Validates the built plugin bundles (scripts/build.sh) with pluginval, the JUCE world's
# plugin validator, at strictness 10, its editor tests on a virtual display (xvfb-run):
# the VST3 and the LV2 in pluginval's own order, then the VST3 with its tests shuffled
# (--randomise). pluginval is built from ../shared/tools/pluginval (or
# $PELMORA_PLUGINVAL_SOURCE) into the build folder. Each run's log goes to
# <build>/pluginval-logs. Fails when any run fails.
#
# The shuffled runs take fixed seeds ($PELMORA_PLUGINVAL_SEEDS, "1 2" by default), so
# that a failure comes back with the same seed. Where an earlier test leaves voice 1's
# mute between off and on (0.38, say), pluginval's "Plugin state restoration" expects
# that value back from a save and restore; the saved set holds the mute as off or on,
# so the first check then fails by that difference (4 of the seeds 1 to 10).
#
#   ./scripts/pluginval.sh
#   PELMORA_PLUGINVAL_SEEDS="5 6" ./scripts/pluginval.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
source_dir=${PELMORA_PLUGINVAL_SOURCE:-$root/../shared/tools/pluginval}
seeds=${PELMORA_PLUGINVAL_SEEDS:-1 2}
vst3=$build/plugins/VST3/Pelmora.vst3
lv2=$build/plugins/LV2/Pelmora.lv2
lv2uri=https://pelmora.app/plugins/pelmora
logs=$build/pluginval-logs

"$root/scripts/install-deps.sh" # ladspa-sdk for pluginval's build, xvfb and xauth for its editor tests

[ -x "$source_dir/build.sh" ] || { echo "pluginval: no $source_dir/build.sh to build pluginval with" >&2; exit 2; }
[ -d "$vst3" ] && [ -d "$lv2" ] || { echo "pluginval: build the plugins first (scripts/build.sh): no $vst3 or $lv2" >&2; exit 2; }

# pluginval's LV2 host looks in ~/.lv2, /usr/lib/lv2 and /usr/local/lib/lv2 only: it
# gets a home of its own with the build's bundle, and none may be installed beside it
# (the host would then load one of two bundles of the same plugin).
for dir in /usr/lib/lv2 /usr/local/lib/lv2; do
    if [ -e "$dir/Pelmora.lv2" ]; then
        echo "pluginval: $dir/Pelmora.lv2 is installed, and would be found beside the build's bundle; remove it (sudo apt-get remove pelmora) to validate the build" >&2
        exit 2
    fi
done

echo "pluginval: building it from $source_dir"
pluginval=$("$source_dir/build.sh" "$build/pluginval" | tail -n 1)
[ -x "$pluginval" ] || { echo "pluginval: the build gave no binary ($pluginval)" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.lv2" "$logs"
rm -f "$logs"/*.log
ln -s "$lv2" "$home/.lv2/Pelmora.lv2"

failed=0
validate() # name, plugin, pluginval's options...
{
    local name=$1 plugin=$2 start=$SECONDS
    shift 2
    if HOME=$home xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$pluginval" --strictness-level 10 --timeout-ms 120000 "$@" --validate "$plugin" >"$logs/$name.log" 2>&1; then
        echo "pluginval: $name passed ($((SECONDS - start)) s)"
    else
        echo "pluginval: $name FAILED ($((SECONDS - start)) s), log $logs/$name.log:"
        grep -E '^!!!|FAILED' "$logs/$name.log" | head -20 || tail -n 20 "$logs/$name.log"
        failed=1
    fi
}

validate vst3 "$vst3"
validate lv2 "$lv2uri"
for seed in $seeds; do
    validate "vst3-randomised-seed-$seed" "$vst3" --randomise --random-seed "$seed"
done
exit $failed
