#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. The build uses clang: with both sanitizers it compiles the library in about
# 60% of GCC's time and the test code in 40%, a quarter of an hour less on two processors. Debug
# information is line tables only (-g1): enough for the sanitizers' stack traces, and it keeps the
# build directory a few gigabytes smaller. The test build links with mold: some forty instrumented
# programs link the whole library, and GNU ld spends minutes on them. They link as fixed-address
# programs (-no-pie): a position-independent instrumented program spends half its start-up applying
# two million relocations, and the script tests start the dump tool hundreds of times. Each
# target's files compile in batches of eight (a unity build): most of a file's compile time goes to
# the headers it shares with its neighbours, so a batch compiles in about the time of three files.
# A batch may join files of neighbouring folders of one layer, so a helper in an anonymous
# namespace needs a name of its own within its layer. The library's layers and the test areas of
# each layer compile with precompiled headers of what their files include most
# (TABULO_PRECOMPILED_HEADERS), which takes a third of the library's compile work and 43% of the
# test code's.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase says how long it took, and the run ends with all of them and with where the tests'
# time went (scripts/test-times.py), whether it passed or not: the next change sees where its
# minutes go before a smaller machine refuses it.
START=$SECONDS
PHASES=()
phase() {
    local name=$1 begin=$SECONDS status=0
    shift
    echo "== $name"
    "$@" || status=$?
    PHASES+=("$(printf '  %-24s %6d s' "$name" $((SECONDS - begin)))")
    return $status
}
summary() {
    local status=$?
    echo
    [ -f build/test/ctest.log ] && /usr/bin/python3 scripts/test-times.py build/test build/test/ctest.log || true
    echo "Phases:"
    printf '%s\n' "${PHASES[@]}"
    printf '  %-24s %6d s (%s processors)\n' "total" $((SECONDS - START)) "$JOBS"
    kill "$SAMPLER" 2>/dev/null || true
    cut -d' ' -f1 /proc/loadavg >> "$LOADS"
    awk '{ s += $1; if (NR == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
         END { printf "  %-24s mean %.1f, min %s, max %s (the 1-minute load average, %d samples)\n", "machine load", s / NR, lo, hi, NR }' "$LOADS"
    rm -f "$LOADS"
    exit $status
}
JOBS=$(nproc)
# The machine's load while the run lasts (the 1-minute load average, sampled each minute): a figure
# of how long the run took means little without it when the machine is shared.
LOADS=$(mktemp)
cut -d' ' -f1 /proc/loadavg > "$LOADS"
( while sleep 60; do cut -d' ' -f1 /proc/loadavg >> "$LOADS"; done ) > /dev/null 2>&1 &
SAMPLER=$!
trap summary EXIT

phase "package check" bash scripts/install-deps.sh
# No include may cross the library's layers upwards (the build holds most of this as well).
phase "layer check" /usr/bin/python3 scripts/check-layers.py
# A build folder configured with another compiler starts afresh: CMake would drop its cache and,
# with it, the options below.
if [ -f build/test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build/test/CMakeCache.txt; then
    rm -rf build/test
fi
phase "configure" cmake -S . -B build/test -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DTABULO_SANITIZE=ON -DTABULO_TESTS=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=mold -no-pie" \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 \
    -DTABULO_TEST_CODE_FLAGS=-O0
phase "build" cmake --build build/test -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
rm -f build/test/ctest.log
phase "tests" bash -c 'set -o pipefail; ctest --test-dir build/test -j "$1" --output-on-failure | tee build/test/ctest.log' _ "$JOBS"
