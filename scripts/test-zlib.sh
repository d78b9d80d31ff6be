#!/usr/bin/env bash
# The library configured with zlib in place of ISA-L (-DTABULO_INFLATE=zlib), with the sanitizers:
# builds the tests that inflate zip entries (the inflater itself, Platform; the zip archive, package
# and XML readers, Xlsx; the xlsx loaders, XlsxLoad) and runs them. The test build already runs these
# tests over zlib's inflater (Platform_zlib, Xlsx_zlib, XlsxLoad_zlib); this script checks that the
# configuration without ISA-L builds and links, for a release that drops it.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/test-zlib -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTABULO_SANITIZE=ON -DTABULO_TESTS=ON \
    -DTABULO_APP=OFF -DTABULO_INFLATE=zlib -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
cmake --build build/test-zlib -j "$JOBS" --target test_Platform test_Xlsx test_XlsxLoad
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/test-zlib -j "$JOBS" --output-on-failure -R '^(Platform|Xlsx|XlsxLoad)$'
