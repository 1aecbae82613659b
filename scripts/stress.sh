#!/usr/bin/env bash
# Runs the transport stress test at scale: OPS message-thread operations for each of
# SEEDS seeds (defaults 500 and 400), split over parallel processes, and sums up
# what they print. Any note left on, second note-on of a sounding key, inconsistent
# transport, hang or crash fails it.
#
#   scripts/stress.sh [ops-per-seed] [seeds] [first-seed]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_BUILD_DIR:-$root/build}
ops=${1:-500}
seeds=${2:-400}
first=${3:-1}
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" --target pelmora-core-tests >/dev/null

binary="$build/tests/pelmora-core-tests"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

chunk=$(( (seeds + jobs - 1) / jobs ))
pids=()
for (( start = first; start < first + seeds; start += chunk )); do
    count=$(( first + seeds - start < chunk ? first + seeds - start : chunk ))
    PELMORA_STRESS_OPS=$ops PELMORA_STRESS_SEEDS=$count PELMORA_STRESS_FIRST_SEED=$start \
        timeout 1800 "$binary" --gtest_filter='Stress.*' >"$logs/$start.log" 2>&1 &
    pids+=($!)
done

failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done

sum() { cat "$logs"/*.log | sed -n "s/^$1: //p" | awk '{ s += $1 } END { print s + 0 }'; }
echo "stress_seeds: $(sum stress_seeds)"
echo "stress_operations: $(sum stress_operations)"
echo "stress_note_ons: $(sum stress_note_ons)"
echo "stress_loads_while_playing: $(sum stress_loads_while_playing)"
echo "stress_notes_left_on: $(sum stress_notes_left_on)"
echo "stress_doubled_note_ons: $(sum stress_doubled_note_ons)"
echo "stress_stray_note_offs: $(sum stress_stray_note_offs)"
echo "stress_inconsistent_transports: $(sum stress_inconsistent_transports)"
echo "stress_hangs: $(cat "$logs"/*.log | grep -c ' hangs$' || true)"

if [ "$failed" -ne 0 ]; then
    echo "stress: FAILED"
    grep -h -B2 -A8 'Failure\|hangs$\|Sanitizer\|terminate' "$logs"/*.log | head -80
    exit 1
fi
echo "stress: passed"
