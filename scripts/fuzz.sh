#!/usr/bin/env bash
# Fuzzes the two readers of outside input, each for the given seconds (default 60):
# fuzz-set (a set file, as Load reads it, into the engine) and fuzz-manifest (an
# update manifest into the checker). Installs what is missing, builds fuzz/ with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into ./build-fuzz (or
# $PELMORA_FUZZ_BUILD_DIR), and fails on the first crash, sanitizer report or broken
# invariant; the input that caused it is left in the build folder as crash-*.
# The corpus grown by a run stays in build-fuzz/corpus-*; the seeds are fuzz/corpus/*.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PELMORA_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
jobs=$(nproc 2>/dev/null || echo 2)

case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac

"$root/scripts/install-deps.sh"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --parallel "$jobs"

run() {
    local target=$1 max_len=$2 log="$build/fuzz-$1.log"
    mkdir -p "$build/corpus-$target"
    echo "== fuzz-$target for $seconds s (log: $log)"
    # From the build folder, so that crash-* files land there.
    if ! (cd "$build" && "./fuzz-$target" -max_total_time="$seconds" -timeout=10 -max_len="$max_len" \
        -dict="$root/fuzz/$target.dict" -print_final_stats=1 \
        "corpus-$target" "$root/fuzz/corpus/$target") >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz-$target FAILED: see $log and the crash-* input in $build" >&2
        return 1
    fi
    grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$log"
}

run set 16384
run manifest 4096
