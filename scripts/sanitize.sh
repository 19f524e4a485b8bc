#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (and the
# libstdc++ assertions) into build-asan/ and runs them. The first UBSan report
# ends the run; a leak fails the test it shows in, unless tests/sanitizers/lsan.supp
# names it (third-party code only).
#
#   scripts/sanitize.sh            the cores, kuvo and their tests, no windows (about
#                                  half the time), in build-asan/
#   scripts/sanitize.sh --widgets  everything, the windows and their tests too (what
#                                  CI runs), in build-asan-full/
set -euo pipefail
cd "$(dirname "$0")/.."

widgets=OFF
dir=build-asan
if [ "${1:-}" = "--widgets" ]; then
    widgets=ON
    dir=build-asan-full
fi
start=$(date +%s)
# -O1 and line tables only: the reports keep file and line, the build is much quicker;
# assert() stays on.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DKUVO_SANITIZE=address,undefined -DKUVO_BUILD_WIDGETS=$widgets -DKUVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"
built=$(date +%s)
echo "sanitizer build: $((built - start)) s"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 1200 || status=$?
echo "sanitizer tests: $(($(date +%s) - built)) s"
exit $status
