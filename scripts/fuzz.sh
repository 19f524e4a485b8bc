#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer (in build-fuzz/)
# and runs each one on top of its committed seed corpus. New inputs collect in
# build-fuzz/corpus/TARGET, so long runs build on each other; an input that
# breaks an invariant or crashes is kept as build-fuzz/crashes/TARGET-*.
#
#   scripts/fuzz.sh                    every target for 10 minutes, two at a time
#   scripts/fuzz.sh --seconds 3600 container_builder
#   scripts/fuzz.sh --ci               what CI runs: 45 s per target, fresh corpus
#
# Replay one input: build-fuzz/fuzz/fuzz_TARGET build-fuzz/crashes/TARGET-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
jobs=2
fresh=0
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --ci) seconds=45; fresh=1; shift ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
    esac
done
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(sed -n '/^set(KUVO_FUZZ_TARGETS/,/)/p' tests/fuzz/CMakeLists.txt |
        sed '1d; s/)//; s/^ *//' | grep -v '^$')
fi

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/setup.sh installs it)" >&2; exit 1; }
start=$(date +%s)
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUVO_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target kuvo_fuzz >/dev/null
echo "fuzz targets built in $(($(date +%s) - start)) s"

mkdir -p build-fuzz/crashes build-fuzz/logs
[ "$fresh" = 1 ] && rm -rf build-fuzz/corpus
run_one() {
    local t=$1 corpus=build-fuzz/corpus/$1 dict=()
    mkdir -p "$corpus"
    [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="tests/fuzz/$t.dict")
    # Allocations are watched by the targets themselves; these limits catch what slips by.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t-" "${dict[@]}" \
        "$corpus" "tests/fuzz/corpus/$t" >"build-fuzz/logs/$t.log" 2>&1
}

pids=()
names=()
failed=0
wait_one() {
    local pid=${pids[0]} name=${names[0]}
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
    if ! wait "$pid"; then
        failed=1
        echo "FAILED: $name (build-fuzz/logs/$name.log)" >&2
        grep -E "ERROR|invariant broken|\*\*\*" "build-fuzz/logs/$name.log" | head -5 >&2 || true
    fi
}
for t in "${targets[@]}"; do
    [ -x "build-fuzz/fuzz/fuzz_$t" ] || { echo "fuzz.sh: no target $t" >&2; exit 2; }
    run_one "$t" &
    pids+=($!)
    names+=("$t")
    [ ${#pids[@]} -ge "$jobs" ] && wait_one
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done

printf '%-20s %14s %10s %8s\n' target executions per-second corpus
for t in "${targets[@]}"; do
    log=build-fuzz/logs/$t.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    printf '%-20s %14s %10s %8s\n' "$t" "${runs:-?}" "${rate:-?}" "$(ls "build-fuzz/corpus/$t" | wc -l)"
done
echo "fuzzing took $(($(date +%s) - start)) s in all"
exit $failed
