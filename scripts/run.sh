#!/usr/bin/env bash
# Installs what is missing, builds the desktop tool in the release configuration (the program and
# the library layers it links; no tools, tests or benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Configured once: later builds re-run CMake by themselves when a CMake file changes.
if [ ! -f build/release/build.ninja ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULO_TESTS=OFF -DTABULO_BENCH=OFF
fi
if ! cmake --build build/release --target plotbase-species -j "$(nproc)"; then
    echo "The program was not built (it needs Qt 6 Widgets: qt6-base-dev)." >&2
    exit 1
fi
exec build/release/app/plotbase-species "$@"
