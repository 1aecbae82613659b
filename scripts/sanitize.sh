#!/usr/bin/env bash
# Builds the sequencer core's tests (the stress test among them) with a sanitizer in
# a build folder of its own and runs them; any sanitizer report fails the run.
#
#   scripts/sanitize.sh thread     ThreadSanitizer, in build-tsan
#   scripts/sanitize.sh address    AddressSanitizer with UndefinedBehaviorSanitizer, in build-asan
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: sanitize.sh thread|address}
jobs=$(nproc 2>/dev/null || echo 2)

case "$kind" in
    thread)
        build=${PELMORA_TSAN_BUILD_DIR:-$root/build-tsan}
        sanitize=thread
        export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
        ;;
    address)
        build=${PELMORA_ASAN_BUILD_DIR:-$root/build-asan}
        sanitize="address,undefined,float-cast-overflow"
        export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 ${ASAN_OPTIONS:-}"
        export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
        ;;
    *)
        echo "usage: sanitize.sh thread|address" >&2
        exit 2
        ;;
esac

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" --parallel "$jobs" --target pelmora-core-tests
"$build/tests/pelmora-core-tests" --gtest_brief=1
